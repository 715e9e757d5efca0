// The window figures' peer: a bare SDL program that redraws a W x H window 50 times a
// second through the renderer grabvga's window uses on X11 (SDL's software renderer, a
// streaming texture the size of the window), writing every pixel each frame. At the end
// it prints its frames, wall and CPU time in the form of grabvga's --stats line.
//
// Usage: bare_window WIDTH HEIGHT SECONDS
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/peer_clock.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bare_window WIDTH HEIGHT SECONDS\n");
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  const double seconds = std::atof(argv[3]);
  const PeerClock clock;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Window* window = SDL_CreateWindow("bare_window", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, width, height, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                                      SDL_TEXTUREACCESS_STREAMING, width, height)
                                  : nullptr;
  if (!texture) {
    std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
    return 1;
  }
  long frames = 0;
  for (; clock.WallSeconds() < seconds; ++frames) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) == 0) {
      const auto shade = static_cast<std::uint32_t>(frames % 256) * 0x010101u;
      for (int y = 0; y < height; ++y) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
        for (int x = 0; x < width; ++x) row[x] = shade ^ static_cast<std::uint32_t>(x);
      }
      SDL_UnlockTexture(texture);
    }
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    clock.SleepUntilFrame(frames + 1);
  }
  SDL_DestroyTexture(texture);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  clock.Report("bare_window", "frames", frames);
  return 0;
}
