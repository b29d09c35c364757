#include "tools/modelgen/textures.h"

#include <algorithm>
#include <cmath>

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
  Image img = Make(w, h);
  const glm::vec3 zenith(0.16f, 0.38f, 0.82f), horizon(0.72f, 0.86f, 0.98f), below(0.5f, 0.66f, 0.82f);
  // Tall clouds: centre (fraction of the way around), width and height in rows above the horizon.
  struct Tower {
    float u, width, top;
  };
  const Tower towers[] = {{0.08f, 0.07f, 150}, {0.3f, 0.1f, 190}, {0.47f, 0.05f, 110},
                          {0.62f, 0.09f, 170}, {0.85f, 0.08f, 140}};
  const int horizon_row = h / 2;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      glm::vec3 c;
      if (y <= horizon_row) {
        const float t = std::pow(y / float(horizon_row), 1.6f);
        c = glm::mix(zenith, horizon, t);
      } else {
        c = glm::mix(horizon, below, std::min(1.0f, (y - horizon_row) / 40.0f));
      }
      // Thin high clouds.
      const float wisp = Fbm(x, y * 2.0f, 128.0f, w, 41);
      if (y < horizon_row) c = glm::mix(c, glm::vec3(1.0f), std::max(0.0f, wisp - 0.62f) * 1.2f);
      // Towers: a column that billows out towards its top, with a ragged edge.
      const float u = x / float(w);
      for (const Tower& t : towers) {
        float du = std::fabs(u - t.u);
        du = std::min(du, 1.0f - du);
        const float rise = float(horizon_row - y);  // rows above the horizon
        if (rise < -8.0f || rise > t.top) continue;
        const float k = std::clamp(rise / t.top, 0.0f, 1.0f);
        const float width = t.width * (0.55f + 0.6f * std::sin(k * 2.6f) + 0.25f * k);
        const float edge = Fbm(x * 1.0f, y * 1.0f, 24.0f, w, 53) * 0.35f;
        const float inside = 1.0f - du / std::max(0.001f, width) + edge - 0.15f;
        const float top_edge = (t.top - rise) / 25.0f + edge;
        const float density = std::clamp(std::min(inside * 3.0f, top_edge), 0.0f, 1.0f);
        if (density <= 0.0f) continue;
        // Lit from above: white tops, blue-grey bases.
        const float light = 0.7f + 0.3f * k + 0.15f * Fbm(x, y, 16.0f, w, 61);
        const glm::vec3 cloud = glm::mix(glm::vec3(0.68f, 0.72f, 0.8f), glm::vec3(1.0f), std::min(1.0f, light));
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
