/* The start-up benchmark's peer: a C program that initialises SDL's video, opens a window, and
   ends (what the smallest SDL program that shows anything does). */
#include <SDL.h>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* w = SDL_CreateWindow("peer", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640,
                                   480, 0);
  if (!w) return 1;
  SDL_DestroyWindow(w);
  SDL_Quit();
  return 0;
}
