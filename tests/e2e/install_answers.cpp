// INSTALL's pages answered on a pseudo-terminal (see install_answers.h).
#include "tests/e2e/install_answers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kx::e2e {

namespace {

void AnswerPages(PtySession& s, const std::function<void()>& typeControlKeys) {
  ASSERT_TRUE(s.WaitForText(27, 16, "Press Return to start ....."));
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText(5, 5, "  Drücken Sie die Taste"));
  typeControlKeys();
  ASSERT_TRUE(s.WaitForText(5, 23, "  Tastatur - Steuerung O.K."));
  s.Type("J");
  ASSERT_TRUE(s.WaitForText(5, 5, "  Geben Sie an"));
  s.Type("2");
  ASSERT_TRUE(s.WaitForText(5, 9, "  W E I S S"));
  s.Type("1");
  ASSERT_TRUE(s.WaitForText(5, 21, "  Möchten Sie Sound"));
  s.Type("J");
  ASSERT_TRUE(s.WaitForText(60, 20, " Ihre Wahl ???  "));
  s.Type("3");
  ASSERT_TRUE(s.WaitForText(1, 24, " ►Weiter = Return◄ "));
}

}  // namespace

void AnswerInstallPages(PtySession& s) {
  AnswerPages(s, [&] {
    for (VTermKey key : {VTERM_KEY_LEFT, VTERM_KEY_RIGHT, VTERM_KEY_UP, VTERM_KEY_DOWN}) {
      s.TypeKey(key);
    }
  });
}

void AnswerInstallPages(PtySession& s, std::string_view controlKeys) {
  AnswerPages(s, [&] { s.Type(std::string(controlKeys)); });
}

}  // namespace kx::e2e
