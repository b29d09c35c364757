#include "tools/modelgen/textures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/common.hpp>

namespace modelgen {
namespace {

float Hash(int x, int y, unsigned seed) {
  unsigned h = static_cast<unsigned>(x) * 374761393u + static_cast<unsigned>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return (h & 0xFFFFFF) / float(0xFFFFFF);
}

float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }

Image Make(int w, int h) {
  Image img;
  img.width = w;
  img.height = h;
  img.rgba.assign(size_t(w) * h * 4, 255);
  return img;
}

void Put(Image& img, int x, int y, const glm::vec3& c, float a = 1.0f) {
  const glm::vec3 v = glm::clamp(c, 0.0f, 1.0f) * 255.0f;
  img.Set(x, y, static_cast<uint8_t>(v.r), static_cast<uint8_t>(v.g), static_cast<uint8_t>(v.b),
          static_cast<uint8_t>(std::clamp(a, 0.0f, 1.0f) * 255.0f));
}

float Fbm(float x, float y, float cell, int period, unsigned seed) {
  float sum = 0.0f, amp = 0.5f;
  for (int o = 0; o < 4; ++o) {
    sum += amp * ValueNoise(x, y, cell, period, seed + o);
    cell *= 0.5f;
    amp *= 0.5f;
  }
  return sum / 0.9375f;
}

}  // namespace

float ValueNoise(float x, float y, float cell, int period, unsigned seed) {
  const float fx = x / cell, fy = y / cell;
  const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
  const int cells = std::max(1, static_cast<int>(period / cell));
  auto at = [&](int cx, int cy) { return Hash(((cx % cells) + cells) % cells, ((cy % cells) + cells) % cells, seed); };
  const float tx = Smooth(fx - ix), ty = Smooth(fy - iy);
  const float a = at(ix, iy), b = at(ix + 1, iy), c = at(ix, iy + 1), d = at(ix + 1, iy + 1);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

Image GrassTexture() {
  Image img = Make(128, 128);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      const float n = Fbm(x, y, 32.0f, 128, 11);
      const float blade = Hash(x, y, 5) * 0.15f;
      Put(img, x, y, glm::vec3(0.75f, 0.95f, 0.7f) * (0.75f + 0.3f * n + blade));
    }
  }
  return img;
}

Image StoneTexture() {
  Image img = Make(128, 128);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      // Paving stones of 32 pixels, every other row shifted by half a stone.
      const int row = y / 32;
      const int sx = (x + (row % 2) * 16) % 32, sy = y % 32;
      const bool joint = sx < 2 || sy < 2;
      const float n = Fbm(x, y, 16.0f, 128, 23);
      const float tone = 0.85f + 0.15f * Hash((x + (row % 2) * 16) / 32, row, 7);
      Put(img, x, y, joint ? glm::vec3(0.55f) : glm::vec3(tone * (0.9f + 0.1f * n)));
    }
  }
  return img;
}

Image SandTexture() {
  Image img = Make(128, 128);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      const float n = Fbm(x, y, 32.0f, 128, 31);
      const float grain = Hash(x, y, 3) * 0.12f;
      Put(img, x, y, glm::vec3(1.0f, 0.95f, 0.85f) * (0.85f + 0.12f * n + grain));
    }
  }
  return img;
}

Image RoofTexture() {
  Image img = Make(128, 128);
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      const int sy = y % 16;
      const float shade = 0.75f + 0.25f * (sy / 15.0f);  // each row of tiles darker at its top
      const bool gap = ((x + (y / 16) * 8) % 16) == 0;
      Put(img, x, y, glm::vec3(gap ? 0.6f : shade));
    }
  }
  return img;
}

Image SkyTexture() {
  const int w = 1024, h = 512;
  const int horizon_row = h / 2;
  Image img = Make(w, h);
  const glm::vec3 zenith(0.16f, 0.38f, 0.82f), horizon(0.72f, 0.86f, 0.98f), below(0.5f, 0.66f, 0.82f);

  // Tall clouds as heaps of round puffs: columns that swell towards a wide, flattened top.
  struct Puff {
    float x, y, r;  // pixels; x wraps around
    float height;   // how far up its tower, 0 to 1
  };
  std::vector<Puff> puffs;
  struct Tower {
    float u, width, height;  // where around, how wide at the base and how tall, in pixels
  };
  const Tower towers[] = {{0.06f, 60, 170}, {0.27f, 80, 215}, {0.45f, 40, 110}, {0.61f, 70, 185},
                          {0.83f, 55, 140}, {0.94f, 26, 60},  {0.37f, 22, 45}};
  unsigned seed = 1;
  auto random = [&] { return Hash(static_cast<int>(seed++), 17, 99); };
  for (const Tower& t : towers) {
    const int levels = static_cast<int>(t.height / 12.0f);
    for (int k = 0; k <= levels; ++k) {
      const float f = float(k) / levels;
      // Narrow in the middle, swelling to an anvil near the top, rounded off at the very top.
      const float spread = t.width * (0.7f + 0.5f * f * f + (f > 0.8f ? (f - 0.8f) * 3.0f : 0.0f));
      const int across = 1 + static_cast<int>(spread / 24.0f);
      for (int j = 0; j < across; ++j) {
        const float side = across == 1 ? 0.0f : (float(j) / (across - 1) - 0.5f) * 2.0f;
        const float r = (0.55f + 0.3f * random()) * std::min(spread, 40.0f) * (1.0f - 0.3f * std::fabs(side));
        puffs.push_back({t.u * w + side * spread * 0.55f + (random() - 0.5f) * 10.0f,
                         horizon_row - f * t.height + (random() - 0.5f) * 6.0f, r, f});
      }
    }
  }

  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      glm::vec3 c;
      if (y <= horizon_row) {
        c = glm::mix(zenith, horizon, std::pow(y / float(horizon_row), 1.6f));
      } else {
        c = glm::mix(horizon, below, std::min(1.0f, (y - horizon_row) / 40.0f));
      }
      if (y < horizon_row) {
        // Thin high clouds.
        const float wisp = Fbm(x, y * 2.0f, 128.0f, w, 41);
        c = glm::mix(c, glm::vec3(1.0f), std::max(0.0f, wisp - 0.62f) * 1.2f);
        float density = 0.0f, light = 0.0f;
        const float edge = (Fbm(x, y, 12.0f, w, 53) - 0.5f) * 0.5f;
        for (const Puff& p : puffs) {
          float dx = std::fabs(x - p.x);
          dx = std::min(dx, w - dx);
          const float dy = y - p.y;
          const float d = std::sqrt(dx * dx + dy * dy) / p.r;
          const float inside = std::clamp((1.0f - d + edge) * 4.0f, 0.0f, 1.0f);
          if (inside > density) {
            density = inside;
            // Lit from above: brighter up the tower and on the top of each puff.
            light = std::clamp(0.35f + 0.45f * p.height - 0.2f * dy / p.r, 0.0f, 1.0f);
          }
        }
        // Flat bases on the horizon haze.
        density *= std::clamp((horizon_row - y) / 6.0f, 0.0f, 1.0f);
        const glm::vec3 cloud = glm::mix(glm::vec3(0.7f, 0.74f, 0.82f), glm::vec3(1.0f), light + edge * 0.3f);
        c = glm::mix(c, cloud, density);
      }
      Put(img, x, y, c);
    }
  }
  return img;
}

Image ShadowTexture() {
  Image img = Make(64, 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const float u = (x + 0.5f) / 32.0f - 1.0f, v = (y + 0.5f) / 32.0f - 1.0f;
      const float r = std::sqrt(u * u + v * v);
      const float a = r >= 1.0f ? 0.0f : Smooth(1.0f - r) * 1.0f;
      Put(img, x, y, glm::vec3(0.0f), std::min(1.0f, a * 1.6f));
    }
  }
  return img;
}

}  // namespace modelgen
