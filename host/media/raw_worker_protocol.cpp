/*
 * Carries one development between two processes as text: the request as a list of program
 * arguments, the result as a single line of output. Each writer has a parser that must agree with
 * it on order and count. A parser turns down the whole message when a part is missing or
 * malformed, and fills in no defaults.
 */
#include "raw_worker_protocol.h"

#include "common/image_limits.h"
#include "common/numbers.h"

namespace tv::host {

namespace {

constexpr std::string_view kMode = "develop";
constexpr std::string_view kAnswer = "developed";
// Counts the mode word too. It changes together with the list in rawWorkerArguments and the
// indexes in parseRawWorkerArguments.
constexpr size_t kArgumentCount = 10;

bool knownSource(std::string_view source)
{
    // A source name missing from this list makes parseRawWorkerAnswer reject an otherwise good
    // answer.
    return source == "preview" || source == "develop" || source == "preview_small";
}

// Splits at single spaces; an empty field (two spaces in a row) stays empty.
std::vector<std::string_view> fields(std::string_view line)
{
    // The views point into line, so its text must outlive them. "a  b" gives "a", "" and "b", so a
    // doubled space changes the count and fails the caller's check.
    std::vector<std::string_view> out;
    for (size_t start = 0;;) {
        size_t space = line.find(' ', start);
        out.push_back(line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
        if (space == std::string_view::npos)
            return out;
        start = space + 1;
    }
}

} // namespace

std::vector<std::string> rawWorkerArguments(const RawDevelopRequest &request, pid_t parent)
{
    // Each path is an argument of its own, so spaces in it need no quoting.
    return {std::string(kMode),
            num::formatInt(int64_t(parent)),
            request.path,
            request.outPath,
            num::formatInt(request.maxLongEdge),
            num::formatInt(request.minPreviewLongEdge),
            num::formatShortest(request.quality),
            request.applyWhiteBalance ? "1" : "0",
            num::formatShortest(request.temperature),
            num::formatShortest(request.tint)};
}

std::optional<RawWorkerCommand> parseRawWorkerArguments(const std::vector<std::string> &arguments)
{
    // The count is checked first because the indexes below rely on it.
    if (arguments.size() != kArgumentCount || arguments[0] != kMode)
        return std::nullopt;
    auto parent = num::parseInt<int64_t>(arguments[1]);
    auto maxLongEdge = num::parseInt<int32_t>(arguments[4]);
    auto minPreviewLongEdge = num::parseInt<int32_t>(arguments[5]);
    auto quality = num::parseDouble(arguments[6]);
    auto temperature = num::parseDouble(arguments[8]);
    auto tint = num::parseDouble(arguments[9]);
    const std::string &whiteBalance = arguments[7];
    // Edge limits of zero or below pass, as they are valid requests; the parent id must be
    // positive.
    if (!parent || *parent <= 0 || arguments[2].empty() || arguments[3].empty() || !maxLongEdge || !minPreviewLongEdge
        || !quality || !temperature || !tint || (whiteBalance != "0" && whiteBalance != "1"))
        return std::nullopt;
    RawWorkerCommand command;
    command.parent = pid_t(*parent);
    command.request.path = arguments[2];
    command.request.outPath = arguments[3];
    command.request.maxLongEdge = *maxLongEdge;
    command.request.minPreviewLongEdge = *minPreviewLongEdge;
    command.request.quality = *quality;
    command.request.applyWhiteBalance = whiteBalance == "1";
    command.request.temperature = *temperature;
    command.request.tint = *tint;
    return command;
}

std::string rawWorkerAnswer(const RawDevelopment &development)
{
    // For example "developed 6000 4000 preview" and a newline.
    return std::string(kAnswer) + " " + num::formatInt(development.width) + " " + num::formatInt(development.height)
        + " " + development.source + "\n";
}

std::optional<RawDevelopment> parseRawWorkerAnswer(std::string_view output)
{
    // The newline comes last, so an answer cut off midway lacks it and is refused. A second
    // newline means other text was printed as well, and that is refused too.
    if (output.empty() || output.back() != '\n')
        return std::nullopt;
    output.remove_suffix(1);
    if (output.find('\n') != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> parts = fields(output);
    if (parts.size() != 4 || parts[0] != kAnswer || !knownSource(parts[3]))
        return std::nullopt;
    auto width = num::parseInt<int32_t>(parts[1]);
    auto height = num::parseInt<int32_t>(parts[2]);
    if (!width || !height || !imageDimensionsAcceptable(*width, *height))
        return std::nullopt;
    return RawDevelopment {*width, *height, std::string(parts[3])};
}

} // namespace tv::host
