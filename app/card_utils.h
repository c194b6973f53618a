// What every screen that talks to the token shares: the application-wide
// client, the cached group list, the session guard that makes sure the same
// token is attached and its PIN verified, and a few byte helpers.
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>

#include <memory>

#include "card_wire.h"

class QWidget;

namespace kelvo::channel {
class BinaryMessenger;
}

namespace kelvo::app {

// One group of the token as the application shows it.
struct GroupRecord {
  bool isAdmin = false;
  QString name;
  bool operator==(const GroupRecord&) const = default;
};

// The messenger of the plug-in channel, set once by the host before any
// screen runs; every client of the application talks over it.
void setPluginMessenger(channel::BinaryMessenger* messenger);
channel::BinaryMessenger* pluginMessenger();
// How long no token call has been under way over the plug-in messenger, in
// milliseconds (0 while one is). The token status reads the token's
// identity only between the application's own operations.
qint64 tokenCallsQuietFor();

// What new clients are made with (tests shorten the client's waits).
void setCardWireEnvironment(client::CardWireEnvironment environment);

// The application-wide client. A flow takes its own copy of the pointer when
// it starts and uses that one throughout, so replacing the client (the start
// page) never pulls it from under a pending call.
std::shared_ptr<client::CardWire> cardWire();
// Replaces the application-wide client by a fresh one in its initial state.
void renewCardWire();
// A client of its own for a flow that must not touch the application-wide
// one (duplication and backup steps), made like it, in the initial state.
std::shared_ptr<client::CardWire> newCardWire();
// Lets the application-wide client go (at the end of the process, before
// the messenger it talks over).
void releaseCardWire();

// Completes once every token call sent over the plug-in messenger before
// this one, from any thread, has been handled (the handler takes calls in
// arrival order): one harmless call ("GetError") through the same channel.
QCoro::Task<void> awaitEarlierTokenCalls();

// The cached group list of the token; empty at start.
QList<GroupRecord>& groupList();
void ClearGroupList();

// The session guard. True when the token is attached, is the same token
// (with cachedReader), and (with askPin) the PIN, or with is_note the
// notepad password, is verified. Every failure ends in a dialog over
// `context` and false; false as well when `context` goes away meanwhile.
QCoro::Task<bool> checkAndReconnectReader(QWidget* context, bool askPin = true,
                                          bool cachedReader = false, bool is_note = false);

// True when the PIN (with is_note, the PIN and the notepad password) is
// verified on the token or could be verified with the cached value.
QCoro::Task<bool> verifyPin(bool is_note);

// Fills groupList from the token unless it already holds the list.
QCoro::Task<void> GetGroupList(QWidget* context);

// The guard's attempt limit within one call.
inline constexpr int kMaxConnectAttempts = 50;

// Byte helpers (big-endian, values 0 to 255 in integer lists).
QList<int> Int16ToArray(int value);
QList<int> Int32ToArray(qint64 value);
int ArrayToInt16(const QList<int>& array);
void AddArray(QList<int>& list, const QList<int>& more);
void CopyArray(QList<int>& dst, const QList<int>& src, int offset);

// A group list entry ("\x01" + name for an administrator group) as a record.
GroupRecord groupRecordFromEntry(const QString& entry);

// Overwrites a text that held a secret and empties it (the client's own).
using client::wipeText;
// Overwrites bytes that held secret data and empties them.
void wipeBytes(QByteArray& bytes);

}  // namespace kelvo::app
