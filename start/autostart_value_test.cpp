#include "start/autostart_value.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry_store.h"
#include "registry/registry.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/scoped_env.h"

namespace keldara {
namespace {

class AutostartValueTest : public testing::EngineFixture {
 protected:
  AutostartValueTest() {
    registry_ = std::make_unique<Registry>(tp.host());
    ctx.registry = registry_.get();
  }

  std::string run_value() {
    const Variant value =
        registry_->GetValue(reg::kLocalMachine, kRunKey, kRunValueName, 1, std::string("<none>"));
    return std::get<std::string>(value);
  }

  // The component keeps the login session's autostart entries in line; keep them here.
  testing::ScopedEnv config_home_{"XDG_CONFIG_HOME", (tp.root / "config").c_str()};
  std::unique_ptr<Registry> registry_;
};

TEST_F(AutostartValueTest, CheckedFrameWritesTheRunValueAndClearedFrameRemovesIt) {
  form.cfrAuto.set_Value(1);
  UpdateAutostartValue(ctx);
  EXPECT_EQ(run_value(), "C:\\Program Files\\Keldara\\Keldara.exe /s");

  // Written again at every Exit with the box checked, replacing what was there.
  ASSERT_TRUE(registry_->SetValue(reg::kLocalMachine, kRunKey, kRunValueName, std::string("old"), 1));
  UpdateAutostartValue(ctx);
  EXPECT_EQ(run_value(), "C:\\Program Files\\Keldara\\Keldara.exe /s");

  form.cfrAuto.set_Value(0);
  UpdateAutostartValue(ctx);
  EXPECT_EQ(run_value(), "<none>");
  UpdateAutostartValue(ctx);  // a missing value is left alone
  EXPECT_EQ(run_value(), "<none>");
}

TEST_F(AutostartValueTest, GreyedFrameLeavesTheValueAsItIs) {
  ASSERT_TRUE(registry_->SetValue(reg::kLocalMachine, kRunKey, kRunValueName, std::string("kept"), 1));
  form.cfrAuto.set_Value(2);
  UpdateAutostartValue(ctx);
  EXPECT_EQ(run_value(), "kept");
}

}  // namespace
}  // namespace keldara
