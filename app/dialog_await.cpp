/*
 * Turns a dialog's finished signal into an awaitable result, arming the wait before the dialog
 * opens.
 */
#include "dialog_await.h"

namespace kelvo::app {

QCoro::Task<std::optional<int>> openAndAwait(QDialog* dialog) {
  auto finished = awaitSignalOrDestroyed(dialog, &QDialog::finished);
  dialog->open();
  const auto result = co_await std::move(finished);
  if (!result) {
    co_return std::nullopt;
  }
  co_return std::get<0>(*result);
}

}  // namespace kelvo::app
