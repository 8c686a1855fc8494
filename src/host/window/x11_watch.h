// Xlib's own handlers of a lost connection or a destroyed window print their
// complaint and exit the program on the spot, its files unfinished. Ours only
// note it: the next retrace ends the run in order with one line.
#pragma once

struct SDL_Window;

namespace host {

// Takes the X connection's errors from Xlib, which SDL loads by itself. An
// Xlib without XSetIOErrorExitHandler (before 1.7) keeps its own handlers.
void watch_x_connection(SDL_Window* window);

// Why the watched window is gone (destroyed from outside, or its connection
// closed); null while it is there.
const char* window_lost();

}  // namespace host
