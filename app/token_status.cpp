#include "token_status.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "card_utils.h"

namespace kelvo::app {
namespace {

constexpr int kRetryMs = 250;
// How long a token must stay away to count as taken out.
constexpr int kRemovalMs = 600;

// Whether a token shown in `before` is missing from `after`.
bool removes(const QList<ReaderState>& before, const QList<ReaderState>& after) {
  for (const ReaderState& reader : before) {
    if (!reader.present) {
      continue;
    }
    bool still = false;
    for (const ReaderState& now : after) {
      still = still || (now.name == reader.name && now.present);
    }
    if (!still) {
      return true;
    }
  }
  return false;
}

// Nothing of the application's own is under way: no dialog or progress
// screen open, and the plug-in channel quiet for a while.
bool applicationIdle(int quietMs) {
  return QApplication::activeModalWidget() == nullptr &&
         QApplication::activePopupWidget() == nullptr && tokenCallsQuietFor() >= quietMs;
}

}  // namespace

TokenStatus& TokenStatus::instance() {
  static TokenStatus* status = new TokenStatus;
  return *status;
}

TokenStatus::TokenStatus() {
  retry_.setInterval(kRetryMs);
  retry_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, &TokenStatus::tryReadIdentity);
  removal_.setInterval(kRemovalMs);
  removal_.setSingleShot(true);
  connect(&removal_, &QTimer::timeout, this, [this] { apply(reported_); });
}

void TokenStatus::setReaders(const QList<ReaderState>& readers) {
  reported_ = readers;
  if (watched_ && removes(readers_, readers)) {
    if (!removal_.isActive()) {
      removal_.start();
    }
    return;
  }
  removal_.stop();
  apply(readers);
}

void TokenStatus::apply(const QList<ReaderState>& readers) {
  const QString before = readerName();
  const bool firstReport = !watched_;
  const bool changedReaders = readers != readers_ || !watched_;
  watched_ = true;
  readers_ = readers;
  if (!changedReaders) {
    return;
  }
  // A token taken out, put in, or joined by another: its identity is read
  // anew.
  if (readerName().isEmpty() || readerName() != before || tokenCount() != 1) {
    identity_.reset();
    // The first report finds the token a session may have connected to
    // moments before: that session goes on with it.
    const bool sessionGoesOn = firstReport && sessionInsertion_ == insertion_;
    ++insertion_;
    if (sessionGoesOn) {
      sessionInsertion_ = insertion_;
    }
  }
  if (tokenCount() == 1 && !identity_) {
    tryReadIdentity();
  }
  emit changed();
}

QString TokenStatus::readerName() const {
  QString name;
  for (const ReaderState& reader : readers_) {
    if (reader.present) {
      if (!name.isEmpty()) {
        return {};
      }
      name = reader.name;
    }
  }
  return name;
}

int TokenStatus::tokenCount() const {
  int count = 0;
  for (const ReaderState& reader : readers_) {
    count += reader.present ? 1 : 0;
  }
  return count;
}

void TokenStatus::tryReadIdentity() {
  if (reading_ || identity_ || tokenCount() != 1 || pluginMessenger() == nullptr) {
    return;
  }
  if (!applicationIdle(quietMs_)) {
    retry_.start();
    return;
  }
  readIdentity(insertion_);
}

QCoro::Task<void> TokenStatus::readIdentity(quint64 insertion) {
  reading_ = true;
  std::shared_ptr<client::CardWire> wire = cardWire();
  qint64 connected = 0;
  if (sessionInsertion_ != insertion || wire->currentCardSn().isEmpty()) {
    // No session with this token: a client of its own, so that the
    // application's client stays as it is.
    wire = newCardWire();
    connected = co_await wire->readerConnect(this);
  }
  TokenIdentity identity;
  bool read = connected == 0 && !wire->currentCardSn().isEmpty();
  if (read) {
    identity.serial = wire->currentCardSn();
    identity.version = wire->currentCardVer();
    identity.defaultPuk = co_await wire->readerGetDefPUKFlag();
  }
  reading_ = false;
  if (insertion != insertion_) {
    // Taken out or changed meanwhile: read the one there now.
    tryReadIdentity();
    co_return;
  }
  if (!read) {
    // Not a token of ours, or busy: asked again at the next insertion.
    co_return;
  }
  identity_ = identity;
  emit changed();
}

void TokenStatus::sessionConnected() {
  sessionInsertion_ = insertion_;
}

QString TokenStatus::identityText() const {
  if (!identity_) {
    return {};
  }
  return tr("Серийный номер %1, версия %2")
      .arg(identity_->serial, QString::number(identity_->version));
}

QString TokenStatus::line() const {
  if (!watched_) {
    return {};
  }
  const int count = tokenCount();
  if (count == 0) {
    return tr("Носитель не подключён");
  }
  if (count > 1) {
    return tr("Подключено несколько носителей");
  }
  QString text = readerName();
  if (identity_) {
    text += QStringLiteral(" · ") + identityText();
    if (identity_->defaultPuk) {
      text += QStringLiteral(" · ") + tr("Установлено значение PUK по умолчанию! Смените PUK!");
    }
  }
  return text;
}

}  // namespace kelvo::app
