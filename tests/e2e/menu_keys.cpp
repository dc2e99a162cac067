// Keys the end-to-end runs type into the start menu.
#include "tests/e2e/menu_keys.h"

#include <gtest/gtest.h>

namespace kx::e2e {

void ChooseLastMenuItem(PtySession& s) {
  s.TypeKey(VTERM_KEY_UP);
  ASSERT_TRUE(s.WaitForText(25, 17, "►")) << s.Output();
  s.TypeKey(VTERM_KEY_ENTER);
}

}  // namespace kx::e2e
