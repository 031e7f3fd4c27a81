#pragma once
// The texts of a load's outcome, made from its values here and nowhere else: the screens show
// them around " Loading...", a watch prints them as lines of its own.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "loaders/loaders.h"

namespace velda {

// The progress text, and what replaces it at the end of a record load that went through.
inline constexpr std::string_view kLoadingText = " Loading...";
inline constexpr std::string_view kRecordsCompleteText = " Loading...  complete       ";
// Behind " Loading..." on the command line, once a binary load went through.
inline constexpr std::string_view kImageCompleteText = "  Complete";

// "Invalid file type", "Invalid record in line N" or "Checksum error in line N" (N in decimal).
std::string RefusalText(const RefusedLine& refused);

// " NNNNN bytes beyond 1FFFF not loaded" (the count in hex, five digits at least)
std::string BeyondText(std::uint32_t count);
// " NNNNN bytes overwrote earlier data of this file"
std::string OverwroteText(std::uint32_t count);
inline constexpr std::string_view kNoDataText = " No data records in file";
inline constexpr std::string_view kEndlessText =
    " The input does not end: reading stopped 16 MB beyond 1FFFF";

// What the load said, one line each, without leading or trailing blanks and without the progress
// and closing texts: the open's error, the refused line or the read-back error, data beyond
// 1FFFF, data overwritten, the input that does not end, no data records.
std::vector<std::string> OutcomeLines(const LoadOutcome& outcome);

}  // namespace velda
