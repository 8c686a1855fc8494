// Something a run feeds: a view or a file, watching the machine as an observer.
#pragma once

#include "emu/machine.h"

namespace shared {

class Output : public emu::Observer {
public:
    // The run has ended, however it ended: write out what is left. Throws FileError.
    virtual void finish(emu::Machine& /*m*/) {}
};

}  // namespace shared
