/*
 * Routes a run's HTML sections straight to the page or through a temporary file, so that the
 * summary can precede them. start() picks the route; kept records then pass through records_,
 * whose sink is the file, and finish() flushes that buffer before it writes the summary, legend,
 * records and end. If a write to the file fails, the legend and the kept records go to the page at
 * once, and later records follow them.
 */
#include "html_printer.h"

#include <unistd.h>

#include "output.h"

void HtmlRecordsFile::open(int fd, OutputBuffer& page) {
  fd_ = fd;
  page_ = &page;
}

bool HtmlRecordsFile::write(std::string_view text) {
  if (!given_up_ && write_all(fd_, text)) {
    kept_ += text.size();
    return true;
  }
  // A write cut short leaves part of `text` in the file: only the whole writes before it count.
  if (!given_up_) give_up();
  page_->append(text);
  return page_->error() == 0;
}

void HtmlRecordsFile::give_up() {
  given_up_ = true;
  // The legend opens the records' part of the page, so it must precede the copied ones.
  append_html_legend(*page_);
  copy_to_page();
}

void HtmlRecordsFile::copy_to_page() {
  // After whole writes of 100 and 50 bytes and a third cut short, the copy stops at 150; write()
  // then appends the third in full, so no bytes appear twice.
  page_->copy_through(fd_, 0, kept_);
  close(fd_);
  fd_ = -1;
}

void HtmlPrinter::start(OutputBuffer& out) {
  const int fd = temporary_directory_ != nullptr ? make_temporary_file(temporary_directory_) : -1;
  if (fd < 0) {
    open_html_page(page_, out);
    return;
  }
  file_.open(fd, out);
  keeping_ = true;
  // Only the head for now: the legend has to wait until the summary is written.
  append_html_head(out);
}

ExitStatus HtmlPrinter::record_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) {
  return append_html_line(page_, records(out), zone_, found, locator,
                          !take_named_host(hosts_, found, locator));
}

ExitStatus HtmlPrinter::damaged_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) {
  take_named_host(hosts_, found, locator);
  return append_html_line(page_, records(out), zone_, found, locator);
}

void HtmlPrinter::input_end(OutputBuffer& out, const EndedInput& input, std::string_view /*json_file*/,
                            const DumpCounts& counts, std::string_view error) {
  end_html_input(page_, records(out), zone_, input.name, input.order, counts, error);
}

void HtmlPrinter::input_failed(OutputBuffer& out, const EndedInput& input, std::string_view reason,
                               InputFailure /*failure*/) {
  fail_html_input(page_, records(out), input.name, input.order, reason);
}

OutputSink& HtmlPrinter::inputs_output(OutputSink& run_output) {
  // While keeping, workers' sections go through records_ even after the file gave up, so they stay
  // behind what is already buffered there.
  if (!keeping_) return run_output;
  return workers_records_;
}

void HtmlPrinter::merge(Printer& worker) {
  // A worker's printer is made from this one's choice: it is a page's too.
  merge_html_pages(page_, static_cast<HtmlPrinter&>(worker).page_);
}

bool HtmlPrinter::RecordsAside::write(std::string_view text) {
  records.append(text);
  return records.error() == 0;
}

bool HtmlPrinter::RecordsAside::copy(int fd, std::uint64_t offset, std::uint64_t size) {
  return records.copy_through(fd, offset, size);
}

void HtmlPrinter::finish(OutputBuffer& out, const RunEnd& end) {
  if (end.totals == nullptr) {
    // A line alone gets its own section, which says when it holds no record.
    if (!end.found_record) append_html_line(page_, records(out), zone_, {});
  }
  // Flush before asking kept_aside(): this last write can itself make the file give up, which
  // changes the ending needed.
  records_.flush();
  if (!kept_aside()) {
    close_html_page(page_, out, end.totals, end.found_record || end.totals == nullptr, hosts_);
    return;
  }
  if (end.totals != nullptr) append_html_summary(page_, out, *end.totals, end.found_record, hosts_);
  append_html_legend(out);
  file_.copy_to_page();
  end_html_records(out, end.found_record || end.totals == nullptr);
  end_html_page(out);
}
