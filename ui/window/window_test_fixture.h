#pragma once
// WindowTest: the real main window over a test prefix of its own, loaded as the program loads
// it (Form_Load, then shown), with scripted dialogs, the Registry component and a login
// session folder of its own for the autostart entries. Helpers drive it as a user does:
// clicking a button turns the tab pages to it first, typing goes through the keyboard.

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>

#include "platform/registry/registry_store.h"
#include "registry/registry.h"
#include "restore/restore_lists.h"
#include "settings/settings_file.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/qt_application.h"
#include "tests/support/scoped_env.h"
#include "ui/window/main_window.h"
#include "ui/window/tab_control.h"

namespace keldara::test_support {

class WindowTest : public EngineFixture {
 protected:
  static constexpr char kProfile[] = "C:\\Program Files\\Keldara\\Backup.ini";

  WindowTest() {
    TestApplication();
    registry_ = std::make_unique<Registry>(tp.host());
    ctx.registry = registry_.get();
    ConnectRestoreLists(ctx);
  }

  // Loads the window as the program does and shows it.
  void Open() {
    Form_Load(ctx);
    window = std::make_unique<view::FrmMainWindow>(ctx);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // The window's widget of the control `name` (the one directly on a page or frame where two
  // parts share a name).
  template <class Widget = QWidget>
  Widget& Find(const char* name) {
    auto* found = window->findChild<Widget*>(name);
    if (found == nullptr) throw std::runtime_error(std::string("no control ") + name);
    return *found;
  }

  // Turns every tab control above `widget` to the page that holds it.
  static void Reveal(QWidget& widget) {
    QWidget* child = &widget;
    for (QWidget* parent = widget.parentWidget(); parent != nullptr;
         child = parent, parent = parent->parentWidget()) {
      if (auto* tabs = qobject_cast<view::TabControl*>(parent)) {
        for (int page = 0; page < tabs->Tabs(); ++page) {
          if (tabs->Page(page) == child) tabs->set_Tab(page);
        }
      }
    }
  }

  void Click(const char* button) {
    QWidget& widget = Find(button);
    Reveal(widget);
    QTest::mouseClick(&widget, Qt::LeftButton);
  }

  // Replaces the text of a text box by typing.
  void Type(const char* box, const std::string& text) {
    auto& edit = Find<QLineEdit>(box);
    Reveal(edit);
    edit.setFocus();
    QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClicks(&edit, QString::fromStdString(text));
  }

  // The Run value "Keldara", or "<none>".
  std::string RunValue() {
    const Variant value =
        registry_->GetValue(reg::kLocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                            "Keldara", 1, std::string("<none>"));
    return std::get<std::string>(value);
  }

  ScopedEnv config_home{"XDG_CONFIG_HOME", (tp.root / "config").c_str()};
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<view::FrmMainWindow> window;
};

}  // namespace keldara::test_support
