/*
 * Constructs the chosen printer in the caller's room after destroying any printer already there,
 * so a reference returned earlier for that room dangles.
 */
#include "printers.h"

#include <new>
#include <utility>

namespace {

template <typename Kind, typename... Arguments>
Printer& place(PrinterRoom& room, Arguments&&... arguments) {
  static_assert(sizeof(Kind) <= sizeof room.bytes && alignof(Kind) <= alignof(PrinterRoom));
  room.empty();
  Kind& placed = *new (room.bytes.data()) Kind(std::forward<Arguments>(arguments)...);
  // Printer's destructor is protected and not virtual, so this captureless lambda, stored as a
  // plain function pointer, keeps the concrete type to destroy.
  room.destroy = [](std::byte* bytes) { std::launder(reinterpret_cast<Kind*>(bytes))->~Kind(); };
  return placed;
}

}  // namespace

Printer& make_printer(const PrinterChoice& choice, PrinterRoom& room) {
  const ClearTimeZone& zone = *choice.zone;
  // Tested before the format, so a summary with kHeat or kHtml comes out as text.
  if (choice.summary)
    return place<SummaryPrinter>(
        room, choice.format == ReportFormat::kJson ? SummaryFormat::kJson : SummaryFormat::kText,
        choice.charset, choice.filtered, choice.hosts);
  switch (choice.format) {
    case ReportFormat::kJson:
      return place<JsonPrinter>(room, zone);
    case ReportFormat::kHeat:
      return place<HeatPrinter>(room, choice.colours, zone);
    case ReportFormat::kHtml:
      // The page must be non-null for this format.
      return place<HtmlPrinter>(room, *choice.page, zone, choice.temporary_directory, choice.hosts);
    case ReportFormat::kText:
      break;
  }
  return place<TextPrinter>(room, zone);
}
