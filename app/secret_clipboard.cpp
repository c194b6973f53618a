#include "secret_clipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>

#include "card_utils.h"

namespace kelvo::app {
namespace {

const QString kTextFormat = QStringLiteral("text/plain");
// Clipboard managers (KDE's Klipper and others that follow it) keep no
// history of data marked so.
const QString kHintFormat = QStringLiteral("x-kde-passwordManagerHint");
const QByteArray kHintSecret = QByteArrayLiteral("secret");

// A copy of `text` in storage of its own, so that overwriting it touches
// nothing else.
QString ownCopy(const QString& text) {
  return QString(text.constData(), text.size());
}

// The clipboard data of a secret: the text and the secret hint. Its own
// copy of the text is overwritten when the clipboard lets it go.
class SecretMimeData : public QMimeData {
 public:
  explicit SecretMimeData(const QString& text) : text_(ownCopy(text)) {}
  ~SecretMimeData() override { wipeText(text_); }

  QStringList formats() const override { return {kTextFormat, kHintFormat}; }
  bool hasFormat(const QString& mimeType) const override {
    return mimeType == kTextFormat || mimeType == kHintFormat;
  }

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
    if (mimeType == kTextFormat) {
      if (type.id() == QMetaType::QByteArray) {
        return text_.toUtf8();
      }
      return text_;
    }
    if (mimeType == kHintFormat) {
      return kHintSecret;
    }
    return {};
  }

 private:
  QString text_;
};

// The one pending clear: the timer and the secret it compares the clipboard
// with. The secret is overwritten when the pending clear goes, whichever way.
struct PendingClear {
  QPointer<QTimer> timer;
  std::shared_ptr<QString> secret;
};

std::chrono::milliseconds& keepTime() {
  static std::chrono::milliseconds keep = kSecretClipboardTime;
  return keep;
}

PendingClear& pending() {
  static PendingClear clear;
  return clear;
}

void dropPending() {
  PendingClear& clear = pending();
  if (clear.timer) {
    clear.timer->stop();
    clear.timer->deleteLater();
  }
  clear.timer = nullptr;
  if (clear.secret) {
    wipeText(*clear.secret);
  }
  clear.secret.reset();
}

// Empties the clipboard if it still holds `secret` (and nothing another
// program put there since).
void clearIfHolding(const QString& secret) {
  if (QClipboard* board = QGuiApplication::clipboard()) {
    const QMimeData* data = board->mimeData();
    if (data != nullptr && data->hasText() && data->text() == secret) {
      board->clear();
    }
  }
}

}  // namespace

std::chrono::milliseconds secretClipboardTime() {
  return keepTime();
}

void setSecretClipboardTime(std::chrono::milliseconds keep) {
  keepTime() = keep;
}

void copyToClipboard(const QString& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    clipboard->setText(text);
  }
}

void clearSecretFromClipboard() {
  const PendingClear& clear = pending();
  if (clear.secret) {
    clearIfHolding(*clear.secret);
  }
  dropPending();
}

void copySecretToClipboard(const QString& text) {
  copySecretToClipboard(text, secretClipboardTime());
}

void copySecretToClipboard(const QString& text, std::chrono::milliseconds keep) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) {
    return;
  }
  // A secret still on the clipboard when the application ends would be
  // handed over to the desktop's clipboard keeper: it goes first.
  static const QMetaObject::Connection atQuit = QObject::connect(
      QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &clearSecretFromClipboard);
  Q_UNUSED(atQuit);
  dropPending();
  clipboard->setMimeData(new SecretMimeData(text));

  // Held by the timer's connection only; overwritten when the last holder
  // lets it go (the timer fired, was replaced or went with the application).
  std::shared_ptr<QString> secret(new QString(ownCopy(text)), [](QString* held) {
    wipeText(*held);
    delete held;
  });
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setSingleShot(true);
  timer->setInterval(keep);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, secret] {
    clearIfHolding(*secret);
    if (pending().timer == timer) {
      dropPending();
    } else {
      timer->deleteLater();
    }
  });
  pending().timer = timer;
  pending().secret = secret;
  timer->start();
}

}  // namespace kelvo::app
