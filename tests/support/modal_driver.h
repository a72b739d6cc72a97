#pragma once
// ModalDriver: answers modal windows in Qt widget tests. A test queues what to do with each
// modal window that opens, then calls the code that opens them; the driver watches the event
// loop of that modal window and runs the next action on each new active modal widget, in
// order (an action may itself open a further window, which the next action gets). A window
// that nobody answers within the time limit fails the test and is closed, so a forgotten box
// ends the test instead of hanging it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

namespace keldara::test_support {

class ModalDriver {
 public:
  using Action = std::function<void(QWidget*)>;

  explicit ModalDriver(int limit_ms = 5000) : limit_ms_(limit_ms) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
  }
  ~ModalDriver() {
    EXPECT_TRUE(actions_.empty()) << actions_.size() << " expected modal window(s) never opened";
  }
  ModalDriver(const ModalDriver&) = delete;
  ModalDriver& operator=(const ModalDriver&) = delete;

  void then(Action action) { actions_.push_back(std::move(action)); }
  // How many windows were answered.
  int answered() const { return answered_; }

  // The widget named `name` inside `window`, failing the test when there is none.
  template <class W>
  static W* child(QWidget* window, const char* name) {
    W* found = window->findChild<W*>(name);
    EXPECT_NE(found, nullptr) << "no " << name << " in " << window->objectName().toStdString();
    return found;
  }

 private:
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
      waited_ms_ = 0;
      return;
    }
    for (const auto& seen : seen_) {
      if (seen == modal) {
        give_up_if_stuck(modal);
        return;
      }
    }
    seen_.emplace_back(modal);
    waited_ms_ = 0;
    if (actions_.empty()) {
      ADD_FAILURE() << "unexpected modal window " << modal->objectName().toStdString() << " \""
                    << modal->windowTitle().toStdString() << "\"";
      close(modal);
      return;
    }
    ++answered_;
    // Run from a timer of its own: Qt does not fire a timer again while its slot runs, and an
    // action that opens a further window must leave this one free to see it.
    QTimer::singleShot(0, modal, [action = std::move(actions_.front()), modal] { action(modal); });
    actions_.pop_front();
  }

  // A window already handed to an action that is still up long after: its action left it
  // open, waiting for something that will not come.
  void give_up_if_stuck(QWidget* modal) {
    waited_ms_ += timer_.interval();
    if (waited_ms_ < limit_ms_) return;
    ADD_FAILURE() << "modal window " << modal->objectName().toStdString() << " left open";
    close(modal);
    waited_ms_ = 0;
  }

  static void close(QWidget* modal) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->done(QDialog::Rejected);
    } else {
      modal->close();
    }
  }

  QTimer timer_;
  std::deque<Action> actions_;
  std::vector<QPointer<QWidget>> seen_;
  int limit_ms_;
  int waited_ms_ = 0;
  int answered_ = 0;
};

}  // namespace keldara::test_support
