// Screenshots and expected pictures as the screen tests compare them: PNG files read as
// 8-bit RGB, whatever their PNG form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;  // top row first
    const Rgb& At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// Reads the PNG file at path; false with the reason in error when it cannot.
bool ReadPng(const char* path, Picture& picture, std::string& error);

// The colour as RRGGBB, for messages.
std::string Describe(const Rgb& colour);
