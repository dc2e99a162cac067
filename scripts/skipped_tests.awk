# Reads ctest's LastTest.log and prints one line per skipped test:
# REASON <TAB> TEST, the reason being the message of GoogleTest's
# GTEST_SKIP ("file:line: Skipped" and the lines after it), else that
# ctest skipped the test itself.
/^[0-9]+\/[0-9]+ Test: / { name = $3; reason = ""; grabbing = 0; skipped = 0; next }
/^<end of output>$/ { grabbing = 0; next }
grabbing {
  if ($0 ~ /^\[  SKIPPED \]/ || $0 == "") { grabbing = 0 } else { reason = reason (reason == "" ? "" : " ") $0 }
  next
}
/: Skipped$/ || /^Skipped$/ { grabbing = 1; skipped = 1; next }
/^Test Pass Reason:$/ || /^Test Skipped/ { ctest_said = 1 }
/^Skip regular expression found in output/ { skipped = 1 }
/ end time: / {
  if (skipped) printf "%s\t%s\n", (reason == "" ? "(no reason given)" : reason), name
  skipped = 0; name = ""
}
