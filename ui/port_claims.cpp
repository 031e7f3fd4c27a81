#include "ui/port_claims.h"

#include "core/printable_text.h"
#include "screen/colours.h"

namespace velda {
namespace {

constexpr std::uint8_t kDimAttr = Attribute(kDarkGrey, kBlack);
constexpr std::uint8_t kRefusalAttr = Attribute(kLightRed, kBlack);
constexpr int kStatusRow = 24;  // row 25, counted from 0
// The keys keep this many blanks from the port's text, and end one cell short of the edge.
constexpr int kHintGap = 2, kHintMargin = 1;

}  // namespace

PortClaims::PortClaims(const PortTable& ports, const Settings& settings, VideoMemory& video)
    : ports_(ports), settings_(settings), video_(video) {}

int PortClaims::PortInUse() const {
  const int n = ports_.NumberOf(settings_.LinkPort.DataPort);
  return n != 0 ? n : 1;
}

bool PortClaims::Run(const PortOperation& operation) {
  const int n = PortInUse();
  PortOpenResult opened = ports_.Open(n);
  if (!opened.port) {
    refusedPort_ = n;
    refusal_ = PrintableText(opened.refusal.Brief());
    ShowStatusLine();
    return false;
  }
  if (!refusal_.empty()) {
    refusal_.clear();
    ShowStatusLine();
  }
  Link link(opened.port.get());
  operation(link);
  // Once per claim, whatever the operation wrote: a fill of all memory costs one sync, not one
  // per byte.
  opened.port->Sync();
  return true;  // the port goes with opened
}

void PortClaims::ShowStatusLine() const {
  const int n = PortInUse();
  std::string port = " LPT" + std::to_string(n) + "  " + PrintableText(ports_.Describe(n));
  if (const std::string note = ports_.Note(n); !note.empty()) port += "  (" + note + ")";
  const std::string refusal = refusedPort_ == n && !refusal_.empty() ? "  " + refusal_ : "";
  const int told = static_cast<int>(port.size() + refusal.size());
  const std::string keys =
      KeyHintText(hint_, VideoMemory::kCols - kHintMargin - kHintGap - told);
  const std::size_t keysAt = VideoMemory::kCols - kHintMargin - keys.size();

  for (int col = 0; col < VideoMemory::kCols; ++col) {
    const std::size_t i = static_cast<std::size_t>(col);
    std::uint8_t ch = ' ', attr = kDimAttr;
    if (i < port.size()) {
      ch = static_cast<std::uint8_t>(port[i]);
    } else if (i - port.size() < refusal.size()) {
      ch = static_cast<std::uint8_t>(refusal[i - port.size()]);
      attr = kRefusalAttr;
    } else if (i >= keysAt && i - keysAt < keys.size()) {
      ch = static_cast<std::uint8_t>(keys[i - keysAt]);
    }
    video_.Cell(col, kStatusRow) = static_cast<std::uint16_t>(attr << 8 | ch);
  }
}

void PortClaims::ShowHint(KeyHint hint) {
  hint_ = hint;
  ShowStatusLine();
}

}  // namespace velda
