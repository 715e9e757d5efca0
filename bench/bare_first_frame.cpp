// The start-up figure's peer: a bare SDL program that opens a W x H window with the
// renderer grabvga's window uses on X11, presents one black frame and then writes MARKER,
// whose time of writing is when the frame was shown.
//
// Usage: bare_first_frame WIDTH HEIGHT MARKER
#include <SDL.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bare_first_frame WIDTH HEIGHT MARKER\n");
    return 2;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "bare_first_frame: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Window* window =
      SDL_CreateWindow("bare_first_frame", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       std::atoi(argv[1]), std::atoi(argv[2]), SDL_WINDOW_HIDDEN);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!renderer) {
    std::fprintf(stderr, "bare_first_frame: %s\n", SDL_GetError());
    return 1;
  }
  SDL_ShowWindow(window);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  if (std::FILE* marker = std::fopen(argv[3], "w")) std::fclose(marker);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
