// SPDX-License-Identifier: GPL-2.0-or-later
// How a stage that may stop the run came out. A stage prints its own
// message and returns; only the driver ends the run, with the farewell.
#pragma once

enum class StageOutcome {
  Done,         // the run goes on
  Failed,       // the run ends with the failure status
  OutOfMemory,  // the run ends saying that memory ran out
};
