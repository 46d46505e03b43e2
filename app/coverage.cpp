#include "app/coverage.h"

#include <cstring>

#include "app/template_place.h"

namespace {

// Where the file ends now, or -1: a second look at its length, taken only
// when a refusal is already certain, so the read position no longer matters.
std::int32_t LengthNow(TextStream* stream) {
  return MovePosition(stream, 0, SeekOrigin::End) == 0 ? MeasurePosition(stream) : -1;
}

}  // namespace

// The template must be the file's whole content: a 1A that ends the read
// early, or a zero byte that ends the template early, would leave the bytes
// after it out of the fill, and the rewrite would lose or garble them. So
// would a read that ended before the measured end (the file shrank, or the
// platform reported an end that was none) or that may have misread a CR LF.
Coverage CheckTemplateCoversFile(FillResult& result, TextStream* stream,
                                 const std::uint8_t* template_bytes, std::uint64_t stored,
                                 std::int32_t measured) {
  if (TransferFailed(stream)) return Coverage::ReadFailed;
  const void* zero = ZeroByteRead(stream)
                         ? std::memchr(template_bytes, 0, static_cast<std::size_t>(stored))
                         : nullptr;
  const auto zero_at = [&] {
    return static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - template_bytes);
  };
  if (StoppedAtEndMark(stream)) {
    // The 1A ended the read; a zero byte before it is named instead, as
    // the first of the two in the file.
    if (zero != nullptr) {
      PlaceAt(result, template_bytes, zero_at());
      return Coverage::ZeroByte;
    }
    PlaceAt(result, template_bytes, static_cast<std::size_t>(stored));
    return Coverage::EndMark;
  }
  if (ReadFaulted(stream)) return Coverage::FileChanged;
  // Every byte delivered as it was, or line ends shortened the delivery and
  // the read went on to the end of the file, exactly where it was measured.
  const bool covered = stored == static_cast<std::uint64_t>(measured) ||
                       (ReachedEndOfFile(stream) && MeasurePosition(stream) == measured);
  if (ZeroByteRead(stream)) {
    // A file cut short while it is read may give zeros where its bytes
    // were: only a zero byte among the stored ones, in a file that still
    // has the length it was measured at, is the file's own.
    if (zero == nullptr || !covered || LengthNow(stream) != measured) return Coverage::FileChanged;
    PlaceAt(result, template_bytes, zero_at());
    return Coverage::ZeroByte;
  }
  return covered ? Coverage::Whole : Coverage::FileChanged;
}

Reason ReasonOf(Coverage coverage) {
  switch (coverage) {
    case Coverage::ReadFailed:
      return Reason::ReadFailed;
    case Coverage::EndMark:
      return Reason::EndMark;
    case Coverage::ZeroByte:
      return Reason::ZeroByte;
    case Coverage::Whole:
    case Coverage::FileChanged:
      break;
  }
  return Reason::FileChanged;
}
