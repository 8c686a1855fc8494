// Placeholder entry until the host lands.
#include <cstdio>

#include "pc/machine.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
    emu::Machine machine;
    machine.keyboard().push('0');
    int code = machine.run([&] { return korvand::main(argc, argv); });
    return code;
}
