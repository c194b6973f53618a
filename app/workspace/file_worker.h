// The background file worker: the block loop of one file on a thread of its
// own, with its own event loop and its own CardWire built from the
// application client's state, so that the window stays responsive however
// long the file takes. The worker and the screen share no memory: the worker
// gets everything in its start message and talks back only through ports.
//
// Messages from the worker, in order: its own SendPort (to cancel it), any
// number of progress maps ("percent" 0 to 1, "time_left" seconds), and
// exactly one final text: "OK", "ERROR" or the failure's description
// ("Операция прервана" when cancelled). Any message sent to the worker's
// port cancels it: the final text "Операция прервана" goes at once, and the
// loop stops before its next block.
//
// The thread ends by itself once its loop has stopped (a pending token call
// is always let finish first, so nothing is left waiting on a dead thread);
// its client and the pass phrase it held are wiped as it ends. The screen
// forgets the worker as soon as the final text arrives.
#pragma once

#include <QString>
#include <QVariantMap>

namespace kelvo::app {

// The keys of the start message.
namespace worker_key {
inline constexpr char kPort[] = "port";                // SendPort of the screen
inline constexpr char kCardWire[] = "cardWire";        // the client's toJson map
inline constexpr char kSrcFilePath[] = "srcFilePath";  // the file to read
inline constexpr char kDstFileUri[] = "dstFileUri";    // where the output goes
inline constexpr char kMode[] = "mode";                // work mode number
inline constexpr char kPasPhr[] = "pas_phr";
inline constexpr char kGroupName[] = "group_name";
inline constexpr char kIsFast[] = "is_fast";
inline constexpr char kIsEnc[] = "is_enc";
inline constexpr char kPercent[] = "percent";
inline constexpr char kTimeLeft[] = "time_left";
}  // namespace worker_key

// The final texts besides a failure's description.
inline constexpr char kWorkerOk[] = "OK";
inline constexpr char kWorkerError[] = "ERROR";

// Starts a worker with the start message (which it takes over: the caller's
// copy is emptied, so the secrets in it have one owner).
void EncryptFileWorker(QVariantMap& start);

// Cancels every worker and waits until each has ended (at the end of the
// process, while the plug-in channel still answers; a workspace going away
// during a run). Main thread only.
void stopAllFileWorkers();

}  // namespace kelvo::app
