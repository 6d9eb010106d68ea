// For the platform's own files only: the parts of a machine that no front end, test or
// program touches (the program's exit and what the platform keeps for one run).
#pragma once

#include <memory>

#include "platform/machine.h"

namespace zox::detail {

struct MachineAccess {
    [[noreturn]] static void exit_program(Machine& m, int status) { m.exit_program(status); }
    // dos.cpp: the last read of input status 1.
    static StatusPoll& status_poll(Machine& m) { return m.status_poll_; }
    // The music kit of this run (kit_run.h), null until the program first calls it.
    static std::unique_ptr<KitRun>& kit(Machine& m) { return m.kit_; }
};

}  // namespace zox::detail
