// Kills a program while it saves, at many points, and checks what it left after each kill:
// SIGKILL at random moments after the program says "saving", and, where strace runs, at each
// step in turn that touches the save's files (strace's fault injection stops the process as the
// call starts, so each kill also stands for one right after the step before).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace varnok::test {

struct KilledSave {
  std::string what;               // named in the failures: "the settings file"
  std::vector<std::string> once;  // the program and its arguments: one save, from the old state to the new
  std::vector<std::string> loop;  // the same saving the old and the new in turn until killed; empty when it cannot
  std::vector<std::string> paths;  // the files and folders the save touches, its temporary names too
  std::function<void()> reset;     // puts the old state back before a run of `once`
  // After a kill: the save's files hold the old state or the new one, each whole.
  std::function<::testing::AssertionResult()> whole;
  // After a kill: what the next start does with the files works (and leaves the new state).
  std::function<::testing::AssertionResult()> nextStart;
};

// `rounds` kills, each at a random moment within `windowUs` microseconds after the program
// said "saving" (of `loop` when there is one, else of `once` after a reset), each followed by
// the two checks. The seed is in every failure, so that a round can be run again.
void killAtRandomMoments(const KilledSave& save, int rounds, unsigned seed, int windowUs);

// A run of `once` killed at each step in turn that touches one of `paths` (after a reset each
// time), each followed by the two checks. The number of steps; 0, with a note on the test's
// output, when strace cannot trace here (not installed, or tracing not allowed).
int killAtEachWriteStep(const KilledSave& save);

}  // namespace varnok::test
