// SPDX-License-Identifier: GPL-2.0-or-later
// The run's two open files, shared by the input reader and the writer. The
// driver opens and owns them; nothing else closes them.
#pragma once

// The run's descriptors, output first. -1 until opened (or after a failed open).
struct FileHandles {
  int output = -1;
  int input = -1;
};
