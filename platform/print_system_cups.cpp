/*
 * Talks to a CUPS server over HTTP: it lists queues, reads a destination's papers and options,
 * sends documents and follows or cancels jobs. connectServer opens a connection and gives it to a
 * CupsServer, which closes it when destroyed. The destinations and jobs that server makes only
 * borrow the connection, so they cannot be used after it. A destination is opened by name and
 * passed to startJob, and the returned job takes the document through write and then finish. A job
 * also borrows its destination's pointers, so the destination must outlive it.
 */
#include "print_system.h"

#include "common/numbers.h"

#include <cups/cups.h>

#include <sys/socket.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace tv::print {

namespace {

// Holds when the environment gives no positive number. connectServer passes it on both as 10000
// milliseconds and as 10.0 seconds.
constexpr std::chrono::milliseconds kDefaultLimit {10000};

// The options the host's dialogs offer besides the paper: what a photo
// printer's user changes.
const char *const kChoosable[] = {"print-color-mode", "print-quality"};

// What libcups puts beside the saved options of a destination to describe
// the queue: its state, its supplies and where it prints.
bool describesTheQueue(const char *name)
{
    // The lengths 8 and 7 cover the prefixes with their hyphens, so "printer-info" and
    // "marker-levels" match. "print-quality" differs from "printer-" at the sixth character and
    // stays a job option.
    return std::strncmp(name, "printer-", 8) == 0 || std::strncmp(name, "marker-", 7) == 0
        || std::strcmp(name, "device-uri") == 0 || std::strcmp(name, "auth-info-required") == 0;
}

// libcups gives up a request whose reply does not come within the
// connection's timeout when this callback answers 0.
int giveUp(http_t *, void *)
{
    // Any other answer would make libcups go on waiting for the same reply.
    return 0;
}

bool succeeded(ipp_status_t status)
{
    // IPP numbers its successes lowest, so an answer that only reports ignored or substituted
    // attributes passes too.
    return status <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

std::string jobUri(int jobId)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%d", jobId);
    return uri;
}

// Starts a request about one job, to which the caller may add attributes. The caller owns it until
// it goes to cupsDoRequest, which frees it. The user name tells the server on whose behalf the job
// is read or cancelled.
ipp_t *jobRequest(ipp_op_t op, int jobId)
{
    ipp_t *request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, jobUri(jobId).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// The server's queue list. libcups's look-up of one queue by name asks the
// default server again, without the connection's time limit, when the
// queue is not found; the list comes over our own connection only.
struct DestList
{
    // Allocated by libcups and released together with count; pointers to its entries are valid
    // only while this object lives.
    cups_dest_t *dests = nullptr;
    int count = 0;
    ipp_status_t status = IPP_STATUS_OK;

    explicit DestList(http_t *http)
    {
        count = cupsGetDests2(http, &dests);
        // Read at once, because the next libcups call on this thread overwrites the last error.
        status = cupsLastError();
    }
    ~DestList() { cupsFreeDests(count, dests); }
    // A copy would free the same array a second time.
    DestList(const DestList &) = delete;
    DestList &operator=(const DestList &) = delete;

    // Tells a server without queues from a request that went wrong. Both give a count of 0, but
    // "not found" is how libcups reports that there are no destinations. A list with entries is
    // accepted whatever the status.
    bool failed() const
    {
        return count == 0 && status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND;
    }
};

struct InfoDeleter
{
    void operator()(cups_dinfo_t *info) const { cupsFreeDestInfo(info); }
};

// One queue or instance, opened for reading its abilities and for printing. It keeps the whole
// list alive because m_dest points into it. The papers are read once, in the constructor, while
// the options are looked up at each call.
class CupsDestination final : public Destination
{
public:
    // The destination must be an entry of the given list, and the info must have been made for it;
    // neither pointer is checked here.
    CupsDestination(http_t *http, std::unique_ptr<DestList> list, cups_dest_t *dest,
                    std::unique_ptr<cups_dinfo_t, InfoDeleter> info)
        : m_http(http)
        , m_list(std::move(list))
        , m_dest(dest)
        , m_info(std::move(info))
        , m_name(dest->instance ? std::string(dest->name) + "/" + dest->instance : std::string(dest->name))
    {
        // fromSize uses the connection, destination and info, which are all set before this body
        // runs. A paper that libcups cannot return is skipped, so m_media may be shorter than
        // count.
        const int count = cupsGetDestMediaCount(m_http, m_dest, m_info.get(), CUPS_MEDIA_FLAGS_DEFAULT);
        for (int i = 0; i < count; ++i) {
            cups_size_t size;
            if (cupsGetDestMediaByIndex(m_http, m_dest, m_info.get(), i, CUPS_MEDIA_FLAGS_DEFAULT, &size))
                m_media.push_back(fromSize(size));
        }
    }

    const std::string &name() const override { return m_name; }
    const std::vector<Media> &media() const override { return m_media; }

    Media defaultMedia() const override
    {
        cups_size_t size;
        // A queue without a default paper gives an empty Media rather than an error, so the caller
        // has to look at its fields.
        if (!cupsGetDestMediaDefault(m_http, m_dest, m_info.get(), CUPS_MEDIA_FLAGS_DEFAULT, &size))
            return {};
        return fromSize(size);
    }

    bool supports(const std::string &option, const std::string &value) const override
    {
        // The value is checked by itself, not for conflicts with other options the user has
        // chosen.
        return cupsCheckDestSupported(m_http, m_dest, m_info.get(), option.c_str(), value.c_str()) != 0;
    }

    std::vector<ChoosableOption> choosableOptions() const override
    {
        std::vector<ChoosableOption> out;
        for (const char *name : kChoosable) {
            // The attribute belongs to the destination info, so it must not be deleted here.
            ipp_attribute_t *supported = cupsFindDestSupported(m_http, m_dest, m_info.get(), name);
            // With one value or none there is nothing to choose, so the option is not offered.
            if (!supported || ippGetCount(supported) < 2)
                continue;
            ChoosableOption option {name, {}, {}, {}, {}};
            for (int i = 0; i < ippGetCount(supported); ++i)
                option.values.push_back(valueText(supported, i));
            // A value saved for the queue or instance (lpoptions) is its
            // default; the server knows only the queue's own.
            const char *saved = cupsGetOption(name, m_dest->num_options, m_dest->options);
            // The saved text must equal one of the listed values: a saved "5" is found when
            // print-quality lists "3", "4" and "5". Any other saved value gives way to the
            // server's default, and without that the default stays empty.
            if (saved && std::find(option.values.begin(), option.values.end(), saved) != option.values.end())
                option.defaultValue = saved;
            else if (ipp_attribute_t *def = cupsFindDestDefault(m_http, m_dest, m_info.get(), name))
                option.defaultValue = valueText(def, 0);
            option.label = localized(cupsLocalizeDestOption(m_http, m_dest, m_info.get(), name), name);
            // One label is added for each value in the same order, so both lists share their
            // indexes.
            for (const auto &value : option.values) {
                option.valueLabels.push_back(
                    localized(cupsLocalizeDestValue(m_http, m_dest, m_info.get(), name, value.c_str()), value));
            }
            out.push_back(std::move(option));
        }
        return out;
    }

    // This pointer and the info are lent to startJob and CupsJob; the destination goes on owning
    // both.
    cups_dest_t *dest() const { return m_dest; }
    cups_dinfo_t *info() const { return m_info.get(); }

private:
    static std::string localized(const char *text, const std::string &raw)
    {
        // libcups may have no translation, and then the raw keyword is shown instead of a blank
        // label.
        return text && *text ? std::string(text) : raw;
    }

    Media fromSize(const cups_size_t &size) const
    {
        // The measures are copied unchanged in libcups's unit, hundredths of a millimetre: A4 is
        // 21000 wide and 29700 long. Left, right, top and bottom are margins, not positions.
        Media media;
        media.keyword = size.media;
        // The libcups function takes a pointer that is not const, hence the cast.
        const char *local = cupsLocalizeDestMedia(m_http, m_dest, m_info.get(), CUPS_MEDIA_FLAGS_DEFAULT,
                                                  const_cast<cups_size_t *>(&size));
        media.displayName = local && *local ? local : size.media;
        media.width = size.width;
        media.length = size.length;
        media.left = size.left;
        media.right = size.right;
        media.top = size.top;
        media.bottom = size.bottom;
        return media;
    }

    // Enumerations (print-quality) stay numbers: that is the form in which
    // the server checks and takes them as job options.
    static std::string valueText(ipp_attribute_t *attr, int index)
    {
        // All values of an attribute share one tag, so it decides the form for any index: a
        // print-quality of 4 becomes text that can be matched against a saved option.
        switch (ippGetValueTag(attr)) {
        case IPP_TAG_ENUM:
        case IPP_TAG_INTEGER:
            return num::formatInt(ippGetInteger(attr, index));
        default: {
            // Null comes back for a value that is not a string; an empty text then keeps its place
            // in the list.
            const char *text = ippGetString(attr, index, nullptr);
            return text ? text : "";
        }
        }
    }

    // Borrowed from the CupsServer, which closes it.
    http_t *m_http;
    std::unique_ptr<DestList> m_list;
    cups_dest_t *m_dest; // in m_list
    std::unique_ptr<cups_dinfo_t, InfoDeleter> m_info;
    std::string m_name;
    std::vector<Media> m_media;
};

// A job the server has created and whose document is being sent. Until finish is called,
// destroying the object cancels the job.
class CupsJob final : public Job
{
public:
    CupsJob(http_t *http, const CupsDestination &destination, int id)
        : m_http(http)
        , m_dest(destination.dest())
        , m_info(destination.info())
        , m_id(id)
    {
    }
    ~CupsJob() override
    {
        // A document never finished must not wait in the queue for more
        // data: the job goes. Its own connection is in the middle of the
        // upload, so the cancel takes another one.
        if (m_finished)
            return;
        // A fresh connection has its own time limit, so this destructor can block for a while.
        // When none can be made, no cancel is sent.
        if (auto other = connectServer())
            other->cancelJob(m_id);
    }

    int id() const override { return m_id; }

    bool write(const char *data, size_t size) override
    {
        // "Continue" means that the server still takes data. Pieces must come in document order,
        // and false means that the upload has broken off.
        return cupsWriteRequestData(m_http, data, size) == HTTP_STATUS_CONTINUE;
    }

    bool finish(std::string *error) override
    {
        // Set before the outcome is known, so a finish that fails does not make the destructor
        // cancel the job.
        m_finished = true;
        const ipp_status_t status = cupsFinishDestDocument(m_http, m_dest, m_info);
        if (succeeded(status))
            return true;
        // The caller may pass null when the reason is not wanted.
        if (error)
            *error = cupsLastErrorString();
        return false;
    }

private:
    http_t *m_http;
    cups_dest_t *m_dest;
    cups_dinfo_t *m_info;
    int m_id;
    bool m_finished = false;
};

// Owns the connection that all its calls share. While a CupsJob is being written, that connection
// is in the middle of a request, so other calls have to wait until the job is finished.
class CupsServer final : public Server
{
public:
    explicit CupsServer(http_t *http)
        : m_http(http)
    {
    }
    ~CupsServer() override { httpClose(m_http); }

    // No value means that the list could not be had; an empty vector means that the server has no
    // queues.
    std::optional<std::vector<Queue>> queues() override
    {
        DestList list(m_http);
        if (list.failed())
            return std::nullopt;
        std::vector<Queue> out;
        for (int i = 0; i < list.count; ++i) {
            const cups_dest_t &dest = list.dests[i];
            Queue queue;
            queue.name = dest.name;
            // An instance is a separate entry, such as "photo/glossy" beside "photo", in the form
            // that destination() takes apart again.
            if (dest.instance)
                queue.name += std::string("/") + dest.instance;
            if (const char *info = cupsGetOption("printer-info", dest.num_options, dest.options))
                queue.info = info;
            const char *state = cupsGetOption("printer-state", dest.num_options, dest.options);
            const char *reasons = cupsGetOption("printer-state-reasons", dest.num_options, dest.options);
            // Option values are text, so the IPP state for a stopped printer, 5, is compared as a
            // string.
            const bool stopped = state && std::strcmp(state, "5") == 0;
            // The reasons come as one list separated by commas, so "media-empty,offline-report"
            // has to be searched rather than compared.
            const bool offline = reasons && std::strstr(reasons, "offline-report");
            // A queue that reports neither state nor reasons counts as online.
            queue.online = !stopped && !offline;
            out.push_back(std::move(queue));
        }
        return out;
    }

    // The list marks the default: the user's lpoptions or environment, else
    // the server's.
    std::string defaultQueue() override
    {
        DestList list(m_http);
        for (int i = 0; i < list.count; ++i) {
            if (list.dests[i].is_default)
                return list.dests[i].name;
        }
        // Reached when no entry is marked, and also when the list could not be read.
        return {};
    }

    std::unique_ptr<Destination> destination(const std::string &name) override
    {
        if (name.empty())
            return nullptr;
        // An instance (lpoptions -p queue/instance) is listed as
        // "queue/instance": the queue's papers with the instance's options.
        const size_t slash = name.find('/');
        // Without a slash, substr takes the whole name: "photo" gives queue "photo" and no
        // instance, "photo/glossy" gives "photo" and "glossy".
        const std::string queue = name.substr(0, slash);
        const std::string instance = slash == std::string::npos ? std::string() : name.substr(slash + 1);
        // On the heap, because the destination found in it takes the list over and must keep it
        // alive.
        auto list = std::make_unique<DestList>(m_http);
        // libcups wants null, not an empty text, for the queue without an instance.
        cups_dest_t *dest
            = cupsGetDest(queue.c_str(), instance.empty() ? nullptr : instance.c_str(), list->count, list->dests);
        if (!dest)
            return nullptr;
        // When libcups cannot supply the info, the function returns null and the list is freed on
        // the way out.
        std::unique_ptr<cups_dinfo_t, InfoDeleter> info(cupsCopyDestInfo(m_http, dest));
        if (!info)
            return nullptr;
        return std::make_unique<CupsDestination>(m_http, std::move(list), dest, std::move(info));
    }

    std::unique_ptr<Job> startJob(const Destination &destination, const std::string &title,
                                  const std::vector<JobOption> &options, const std::string &format,
                                  std::string *error) override
    {
        // The cast is not checked at run time: only a destination made by a CupsServer may be
        // passed in.
        const auto &dest = static_cast<const CupsDestination &>(destination);
        cups_option_t *list = nullptr;
        int count = 0;
        // The user's saved options for the queue or instance first, all of
        // them as lp sends them (a driver's own, such as ColorModel, are not
        // among the attributes the server lists as supported); those the job
        // names itself replace them. The queue's description in the same
        // list is no job option and is left out.
        const cups_dest_t *saved = dest.dest();
        for (int i = 0; i < saved->num_options; ++i) {
            const cups_option_t &option = saved->options[i];
            // cupsAddOption may move the array and returns the new count, so list and count must
            // always be updated together.
            if (!describesTheQueue(option.name))
                count = cupsAddOption(option.name, option.value, count, &list);
        }
        // Adding a name that is already there replaces its value: a saved print-quality of 4
        // followed by the job's 5 leaves one entry, 5.
        for (const auto &option : options)
            count = cupsAddOption(option.name.c_str(), option.value.c_str(), count, &list);
        int id = 0;
        const ipp_status_t created
            = cupsCreateDestJob(m_http, dest.dest(), dest.info(), &id, title.c_str(), count, list);
        // The creation request has been sent by now, so the options are freed before either
        // outcome is handled.
        cupsFreeOptions(count, list);
        // A success without a positive job number is treated as a failure, since no document could
        // be sent to that job.
        if (!succeeded(created) || id <= 0) {
            if (error)
                *error = cupsLastErrorString();
            return nullptr;
        }
        // Made before the document is started, so that if the start fails, the return below
        // destroys it and its destructor cancels the job just created.
        auto job = std::make_unique<CupsJob>(m_http, dest, id);
        if (cupsStartDestDocument(m_http, dest.dest(), dest.info(), id, title.c_str(), format.c_str(), 0, nullptr, 1)
            != HTTP_STATUS_CONTINUE) {
            // The text is copied before the job is destroyed, because the cancel makes libcups
            // calls that can replace the last error.
            if (error)
                *error = cupsLastErrorString();
            return nullptr;
        }
        return job;
    }

    // There are three outcomes: no value when the server gave no usable answer, a status with
    // exists false when it says there is no such job, and otherwise the filled status.
    std::optional<JobStatus> jobStatus(int jobId) override
    {
        static const char *const kWanted[] = {"job-name",
                                              "job-state",
                                              "job-state-reasons",
                                              "job-printer-uri",
                                              "job-impressions-completed",
                                              "job-media-sheets-completed",
                                              "job-printer-state-message"};
        ipp_t *request = jobRequest(IPP_OP_GET_JOB_ATTRIBUTES, jobId);
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(kWanted)),
                      nullptr, kWanted);
        ipp_t *response = cupsDoRequest(m_http, request, "/jobs/");
        // Kept now, since readPrinterState sends a second request that changes the last error.
        const ipp_status_t answered = cupsLastError();
        // The job counts as gone only when an actual reply says so; "not found" without a reply is
        // handled as a failure below.
        if (answered == IPP_STATUS_ERROR_NOT_FOUND && response) {
            ippDelete(response);
            JobStatus gone;
            gone.exists = false;
            return gone;
        }
        if (!response || !succeeded(answered)) {
            // ippDelete accepts null, so one call covers both a missing and a refused reply.
            ippDelete(response);
            return std::nullopt;
        }
        JobStatus status;
        if (ipp_attribute_t *name = ippFindAttribute(response, "job-name", IPP_TAG_NAME))
            status.name = ippGetString(name, 0, nullptr);
        ipp_attribute_t *state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
        // Without a state the rest could not be interpreted, so the whole answer is dropped.
        if (!state) {
            ippDelete(response);
            return std::nullopt;
        }
        // The number is cast directly, so JobState has to keep IPP's numbering, from 3 for pending
        // to 9 for completed.
        status.state = JobState(ippGetInteger(state, 0));
        if (ipp_attribute_t *reasons = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD)) {
            for (int i = 0; i < ippGetCount(reasons); ++i) {
                const char *reason = ippGetString(reasons, i, nullptr);
                // IPP sends the keyword "none" when there is no reason; leaving it out keeps the
                // list empty in that case.
                if (reason && std::strcmp(reason, "none") != 0)
                    status.reasons.emplace_back(reason);
            }
        }
        if (ipp_attribute_t *message = ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT)) {
            if (const char *text = ippGetString(message, 0, nullptr))
                status.printerMessage = text;
        }
        // A job that has not ended may be waiting for its queue; the
        // queue's own state tells whether anything will take the job, and
        // its message why not.
        if (status.state < JobState::Canceled) {
            // The address points into response, so the reply may be deleted only after this call.
            if (ipp_attribute_t *printer = ippFindAttribute(response, "job-printer-uri", IPP_TAG_URI))
                readPrinterState(ippGetString(printer, 0, nullptr), status);
        }
        // Backends report pages with PAGE lines, which the server counts as
        // sheets; drivers that report impressions count those.
        for (const char *counter : {"job-impressions-completed", "job-media-sheets-completed"}) {
            // The larger counter wins: 0 impressions and 3 sheets give 3.
            if (ipp_attribute_t *done = ippFindAttribute(response, counter, IPP_TAG_INTEGER))
                status.pagesCompleted = std::max(status.pagesCompleted, ippGetInteger(done, 0));
        }
        ippDelete(response);
        return status;
    }

    // Adds the queue's state to a job's status. If the request fails, the status stays as it was,
    // so jobStatus still returns what it knows about the job.
    void readPrinterState(const char *printerUri, JobStatus &status)
    {
        if (!printerUri)
            return;
        static const char *const kWanted[] = {"printer-state", "printer-state-message"};
        ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri);
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(kWanted)),
                      nullptr, kWanted);
        ipp_t *response = cupsDoRequest(m_http, request, "/");
        if (ipp_attribute_t *state = response ? ippFindAttribute(response, "printer-state", IPP_TAG_ENUM) : nullptr)
            status.printerStopped = ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
        ipp_attribute_t *message
            = response ? ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT) : nullptr;
        const char *text = message ? ippGetString(message, 0, nullptr) : nullptr;
        // The job's own message, set earlier by jobStatus, goes before the queue's.
        if (text && *text && status.printerMessage.empty())
            status.printerMessage = text;
        ippDelete(response);
    }

    bool cancelJob(int jobId) override
    {
        // The reply's contents are not needed; the outcome is read from the last error.
        ippDelete(cupsDoRequest(m_http, jobRequest(IPP_OP_CANCEL_JOB, jobId), "/jobs/"));
        return succeeded(cupsLastError());
    }

    // Returns 0 on success, the server's IPP status when it refuses, and -1 when there is neither
    // a reply nor an error status. Matching attributes are added to the end of out, which is not
    // cleared first.
    int printerAttributes(const std::string &queue, const std::vector<std::string> &requested,
                          std::vector<Attribute> *out) override
    {
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                         queue.c_str());
        ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        // These pointers refer to the strings in requested, which has to stay unchanged while the
        // request is built.
        std::vector<const char *> names;
        for (const auto &name : requested)
            names.push_back(name.c_str());
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(names.size()), nullptr,
                      names.data());
        ipp_t *response = cupsDoRequest(m_http, request, "/");
        if (!response) {
            const ipp_status_t status = cupsLastError();
            return status > IPP_STATUS_OK_EVENTS_COMPLETE ? int(status) : -1;
        }
        const ipp_status_t status = ippGetStatusCode(response);
        if (!succeeded(status)) {
            ippDelete(response);
            return int(status);
        }
        for (ipp_attribute_t *attr = ippFirstAttribute(response); attr; attr = ippNextAttribute(response)) {
            // The reply also holds nameless separators between groups, and operation attributes
            // such as its character set; neither describes the printer.
            if (!ippGetName(attr) || ippGetGroupTag(attr) != IPP_TAG_PRINTER)
                continue;
            out->push_back(attributeOf(attr));
        }
        ippDelete(response);
        return 0;
    }

private:
    // texts gets one entry for every value of the attribute, while integers is filled only for
    // numbers, enumerations and booleans.
    static Attribute attributeOf(ipp_attribute_t *attr)
    {
        Attribute a;
        a.name = ippGetName(attr);
        const ipp_tag_t tag = ippGetValueTag(attr);
        a.syntax = ippTagString(tag);
        char shown[4096];
        // A longer text is cut to fit the buffer, so shown is for display while texts holds the
        // separate values.
        ippAttributeString(attr, shown, sizeof shown);
        a.shown = shown;
        for (int i = 0; i < ippGetCount(attr); ++i) {
            switch (tag) {
            case IPP_TAG_INTEGER:
            case IPP_TAG_ENUM:
            case IPP_TAG_BOOLEAN: {
                // A boolean becomes 1 or 0, in the same form as the numbers.
                const int v = tag == IPP_TAG_BOOLEAN ? int(ippGetBoolean(attr, i)) : ippGetInteger(attr, i);
                a.integers.push_back(v);
                a.texts.push_back(num::formatInt(v));
                break;
            }
            case IPP_TAG_STRING: {
                int length = 0;
                const void *data = ippGetOctetString(attr, i, &length);
                // Octet strings may contain zero bytes, so the given length is used instead of
                // looking for a terminator. Missing data becomes an empty text.
                a.texts.emplace_back(static_cast<const char *>(data), data ? size_t(std::max(length, 0)) : 0);
                break;
            }
            default: {
                // A value without a string form adds an empty text, which keeps the indexes in
                // step with the attribute's values.
                const char *text = ippGetString(attr, i, nullptr);
                a.texts.emplace_back(text ? text : "");
                break;
            }
            }
        }
        return a;
    }

    http_t *m_http;
};

} // namespace

const char *jobStateKeyword(JobState state)
{
    switch (state) {
    case JobState::Pending:
        return "pending";
    case JobState::Held:
        return "held";
    case JobState::Processing:
        return "processing";
    case JobState::Stopped:
        return "stopped";
    case JobState::Canceled:
        return "canceled";
    case JobState::Aborted:
        return "aborted";
    case JobState::Completed:
        return "completed";
    }
    // Reached for a number outside the enumeration, which is possible because jobStatus casts
    // whatever the server sends.
    return "";
}

std::chrono::milliseconds callTimeLimit()
{
    if (const char *text = std::getenv(kPrintTimeoutEnv)) {
        // "2500" gives 2.5 seconds; "0", "-5" or text that is not a number falls through to the
        // default.
        if (auto ms = num::parseInt<int64_t>(text); ms && *ms > 0)
            return std::chrono::milliseconds(*ms);
    }
    return kDefaultLimit;
}

std::unique_ptr<Server> connectServer()
{
    // libcups remembers the server per thread once asked; the environment
    // is read here on every connection, so a process can be pointed at
    // another server.
    const char *env = std::getenv("CUPS_SERVER");
    // A variable that is set but empty counts as not set.
    const std::string server = env && *env ? env : cupsServer();
    const auto limit = callTimeLimit();
    http_t *http
        = httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, int(limit.count()), nullptr);
    if (!http)
        return nullptr;
    // httpConnect2 limits only the connecting; this sets the limit for later requests, in seconds,
    // so 2500 milliseconds become 2.5.
    httpSetTimeout(http, double(limit.count()) / 1000.0, giveUp, nullptr);
    return std::make_unique<CupsServer>(http);
}

// libcups takes its language from LC_MESSAGES, or from the LC_ALL variable
// while LC_MESSAGES is "C"; it reads them whenever a destination is opened
// and its names are first localized. Only the message category changes, so
// numbers keep the process's own format.
MessagesLanguage::MessagesLanguage(const std::string &language)
{
    const char *current = std::setlocale(LC_MESSAGES, nullptr);
    // Copied, because a later setlocale call may overwrite the text it returned.
    m_locale = current ? current : "C";
    // An unset variable leaves m_lcAll empty, so the destructor can tell it from one set to an
    // empty text.
    if (const char *all = std::getenv("LC_ALL"))
        m_lcAll = all;
    // Both this and the variable below apply to the whole process until the object is destroyed.
    // Every language but "he" is given English.
    std::setlocale(LC_MESSAGES, "C");
    setenv("LC_ALL", language == "he" ? "he_IL.UTF-8" : "en_US.UTF-8", 1);
}

MessagesLanguage::~MessagesLanguage()
{
    // An LC_ALL that was not there before is removed rather than left empty.
    if (m_lcAll)
        setenv("LC_ALL", m_lcAll->c_str(), 1);
    else
        unsetenv("LC_ALL");
    std::setlocale(LC_MESSAGES, m_locale.c_str());
}

} // namespace tv::print
