#pragma once

// The machine's print system as the printing channel needs it: the print
// queues, their papers and options, and one job at a time with its state
// and cancel. The CUPS build talks to the server named by CUPS_SERVER (else
// libcups's default); every call that reaches the server is bounded by
// callTimeLimit(), so a stalled server makes calls fail instead of hang.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tv::print {

// Overrides the time limit of every print-system call, in milliseconds
// (tests point the host at a server that never answers).
inline constexpr const char *kPrintTimeoutEnv = "TESSAVORA_PRINT_TIMEOUT_MS";

std::chrono::milliseconds callTimeLimit();

struct Queue
{
    std::string name;
    std::string info; // the queue's description; may be empty
    bool online = true; // neither reported offline nor stopped
};

// One paper of a queue. Sizes and margins in hundredths of a millimetre.
struct Media
{
    std::string keyword; // the PWG media name, e.g. na_index-4x6_4x6in
    std::string displayName;
    int width = 0;
    int length = 0;
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

struct JobOption
{
    std::string name;
    std::string value;
    friend bool operator==(const JobOption &, const JobOption &) = default;
};

// An option the user may choose for a queue, with the values it takes.
struct ChoosableOption
{
    std::string name;
    std::vector<std::string> values;
    std::string defaultValue;
    // The print system's own words for the option and each value, in the
    // language of the MessagesLanguage in force when the destination was
    // opened; the raw name where it has none.
    std::string label;
    std::vector<std::string> valueLabels;
};

enum class JobState {
    Pending = 3,
    Held = 4,
    Processing = 5,
    Stopped = 6,
    Canceled = 7,
    Aborted = 8,
    Completed = 9,
};

// The keyword the print system uses for a job state ("pending", "held",
// ..., "completed").
const char *jobStateKeyword(JobState state);

struct JobStatus
{
    // False when the server answered that it knows no such job (removed
    // from its history, or never there); the other fields are then empty.
    bool exists = true;
    std::string name;
    JobState state = JobState::Pending;
    int pagesCompleted = 0;
    bool printerStopped = false; // the queue is stopped: the job waits until someone starts it
    std::vector<std::string> reasons; // job-state-reasons, e.g. job-hold-until-specified
    // The queue's own words on what it is doing or why it stopped, as its
    // backend or the server wrote them; may be empty.
    std::string printerMessage;
};

class Destination
{
public:
    virtual ~Destination() = default;
    virtual const std::string &name() const = 0;
    virtual const std::vector<Media> &media() const = 0;
    // The queue's own default paper; empty keyword when it has none.
    virtual Media defaultMedia() const = 0;
    virtual bool supports(const std::string &option, const std::string &value) const = 0;
    virtual std::vector<ChoosableOption> choosableOptions() const = 0;
};

// One document streamed to a queue as one job.
class Job
{
public:
    virtual ~Job() = default;
    virtual int id() const = 0;
    virtual bool write(const char *data, size_t size) = 0;
    // Ends the document; false when the server did not take it.
    virtual bool finish(std::string *error) = 0;
};

// One attribute of a queue as the server reports it.
struct Attribute
{
    std::string name;
    std::string syntax; // the value tag's name: "integer", "keyword", "octetString", ...
    std::vector<std::string> texts; // each value as text; octet strings as their bytes
    std::vector<int> integers; // each value of an integer, enum or boolean attribute
    std::string shown; // all values as the server's own tools write them
};

// A connection to the print server. Not shared between threads: each
// thread opens its own.
class Server
{
public:
    virtual ~Server() = default;
    // Null when the server is queried and did not answer.
    virtual std::optional<std::vector<Queue>> queues() = 0;
    // The print system's own default queue (user settings, then the
    // server's); empty when there is none.
    virtual std::string defaultQueue() = 0;
    // Null when the queue does not exist or its details could not be read.
    virtual std::unique_ptr<Destination> destination(const std::string &name) = 0;
    // Creates the job and starts its one document, of the MIME type format
    // ("application/pdf", "image/jpeg", ...); the server refuses a type it
    // has no filters for.
    virtual std::unique_ptr<Job> startJob(const Destination &destination, const std::string &title,
                                          const std::vector<JobOption> &options, const std::string &format,
                                          std::string *error)
        = 0;
    std::unique_ptr<Job> startPdfJob(const Destination &destination, const std::string &title,
                                     const std::vector<JobOption> &options, std::string *error)
    {
        return startJob(destination, title, options, "application/pdf", error);
    }
    // Null when no answer came (the server is away or stalled): not known
    // yet, which is no verdict on the job.
    virtual std::optional<JobStatus> jobStatus(int jobId) = 0;
    virtual bool cancelJob(int jobId) = 0;
    // Get-Printer-Attributes of a queue, asking for the named attributes
    // ("all" for every one). Answers the IPP status: 0 when it succeeded
    // (out filled), the server's status otherwise (not-found for a queue it
    // does not know), -1 when no answer came.
    virtual int printerAttributes(const std::string &queue, const std::vector<std::string> &requested,
                                  std::vector<Attribute> *out)
        = 0;
};

// Null when the server cannot be reached within the time limit.
std::unique_ptr<Server> connectServer();

// While one lives, destinations opened on this thread name their papers and
// options in the given language ("he", "en"); the print system falls back
// to its English words where it has no catalogue for it. The language is
// the process's message language, so keep it to the GUI thread and short.
class MessagesLanguage
{
public:
    explicit MessagesLanguage(const std::string &language);
    ~MessagesLanguage();
    MessagesLanguage(const MessagesLanguage &) = delete;
    MessagesLanguage &operator=(const MessagesLanguage &) = delete;

private:
    std::string m_locale;
    std::optional<std::string> m_lcAll;
};

} // namespace tv::print
