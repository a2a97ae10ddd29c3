// What the process sets up before the banner; one implementation per platform.
#pragma once

namespace rowprobe {

// Makes the standard streams safe to write: a lost output neither ends the run nor lends
// its place to another file, and every byte goes out as written (LF stays LF).
void prepareProcess();

}  // namespace rowprobe
