// grabvga's movie files: the names QUIB0.MOV to QUIB9.MOV, and the file format
// shared with grabmovie (movie/movie_format.h), named here for grabvga's code.
#pragma once

#include <cstdint>
#include <string>

#include "movie/movie_format.h"

namespace grabvga {

using movie::DecodeHeader;
using movie::EncodeHeader;
using movie::EncodeWord;
using movie::FramesFit;
using movie::HeaderBytes;
using movie::kHeaderBytes;
using movie::MovieHeader;

// The decimal digits of n, without leading spaces or zeros ("0" for 0).
std::string NumberText(std::uint16_t n);

// "QUIB" + text + ".MOV".
std::string MovieFileName(const std::string& text);

// What a movie file of `bytes` bytes holds, as the recorder writes them: "101 frames".
std::string DescribeMovieFile(std::uintmax_t bytes);

}  // namespace grabvga
