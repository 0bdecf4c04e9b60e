#ifndef AGENT_REPORT_HTML_PRINTER_H_
#define AGENT_REPORT_HTML_PRINTER_H_

#include <cstdint>
#include <string_view>

#include "clear_time.h"
#include "html_page.h"
#include "output_buffer.h"
#include "printer.h"

/// The records of a page kept aside in a temporary file, so that the summary, known only at the
/// end, can come first and be painted first. Should the file fail (a full disk), what it holds
/// goes to the page's own output after the legend, and the rest follows there directly: the
/// page then has its summary last, which the style sheet still shows first.
class HtmlRecordsFile final : public OutputSink {
 public:
  HtmlRecordsFile() = default;
  /// Keeps records in the file open on `fd` (taken over), to go to `page` in the end.
  void open(int fd, OutputBuffer& page);
  /// The records so far have gone to the page, and the rest go there directly.
  [[nodiscard]] bool given_up() const { return given_up_; }
  /// Writes the records kept to the page; closes the file.
  void copy_to_page();

  bool write(std::string_view text) override;

 private:
  void give_up();

  int fd_ = -1;
  std::uint64_t kept_ = 0;  ///< bytes the file holds whole
  OutputBuffer* page_ = nullptr;
  bool given_up_ = false;
};

/// One self-contained HTML page for the whole run (--html). Each input's sections are written
/// as it is read, by whichever printer reads it; the summary, gathered from them all, at the
/// end. A dump's records are kept aside when `temporary_directory` allows (see
/// HtmlRecordsFile); else, and for one line, the page is written as the run goes.
class HtmlPrinter final : public Printer {
 public:
  /// With `hosts` (--by=host), a line whose prefix names a host is counted there too, and not
  /// in its input's worst entries.
  HtmlPrinter(HtmlPage& page, const ClearTimeZone& zone, const char* temporary_directory,
              HostSummary* hosts = nullptr)
      : page_(page), zone_(zone), temporary_directory_(temporary_directory), hosts_(hosts) {}
  [[nodiscard]] PrinterNeeds needs() const override { return {.clock = true}; }
  void start(OutputBuffer& out) override;
  ExitStatus record_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) override;
  ExitStatus damaged_line(OutputBuffer& out, const LineRecord& found, const LineLocator* locator) override;
  void input_end(OutputBuffer& out, const EndedInput& input, std::string_view json_file,
                 const DumpCounts& counts, std::string_view error) override;
  void input_failed(OutputBuffer& out, const EndedInput& input, std::string_view reason,
                    InputFailure failure) override;
  void finish(OutputBuffer& out, const RunEnd& end) override;
  OutputSink& inputs_output(OutputSink& run_output) override;
  void merge(Printer& worker) override;

 private:
  /// The workers' output on its way to the records kept aside, after this printer's own.
  struct RecordsAside final : public OutputSink {
    explicit RecordsAside(OutputBuffer& to) : records(to) {}
    bool write(std::string_view text) override;
    bool copy(int fd, std::uint64_t offset, std::uint64_t size) override;
    OutputBuffer& records;
  };

  /// Where the records go: through the file, which hands them on once it has given up, else
  /// straight to the page.
  OutputBuffer& records(OutputBuffer& out) { return keeping_ ? records_ : out; }
  [[nodiscard]] bool kept_aside() const { return keeping_ && !file_.given_up(); }

  HtmlPage& page_;
  const ClearTimeZone& zone_;
  const char* temporary_directory_;
  HostSummary* hosts_;
  HtmlRecordsFile file_;
  OutputBuffer records_{page_.records_buffer, &file_};
  RecordsAside workers_records_{records_};
  bool keeping_ = false;  ///< the records started in a file
};

#endif  // AGENT_REPORT_HTML_PRINTER_H_
