#include "capture/ToolRuns.h"

#include "platform/os/TextFormat.h"
#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"

#include <algorithm>

namespace halocast {

// ---- Argument lines ------------------------------------------------------------------

ArgumentLine& ArgumentLine::literal(std::string_view text) {
    for (char c : text) {
        if (c == '"') {
            quoted_ = !quoted_;
            inArgument_ = true;
        } else if ((c == ' ' || c == '\t') && !quoted_) {
            if (inArgument_) args_.push_back(std::move(current_));
            current_.clear();
            inArgument_ = false;
        } else {
            current_ += c;
            inArgument_ = true;
        }
    }
    return *this;
}

ArgumentLine& ArgumentLine::verbatim(std::string_view text) {
    current_ += text;
    inArgument_ = true;
    return *this;
}

ArgumentLine& ArgumentLine::verbatimThenQuote(std::string_view text) {
    if (!text.empty() && text.back() == '"') {
        verbatim(text.substr(0, text.size() - 1));
        return literal("\"");
    }
    return verbatim(text);
}

std::vector<std::string> ArgumentLine::arguments() const {
    auto out = args_;
    if (inArgument_) out.push_back(current_);
    return out;
}

// ---- Command lines -------------------------------------------------------------------

std::string toolDirectory(const std::filesystem::path& dataDir) {
    std::string dir = dataDir.string() + "\\" + "Halocast" + "\\" + "tools" + "\\";
    std::replace(dir.begin(), dir.end(), '\\', '/');
    return dir;
}

const char* layoutSuffix(VRModeList mode) {
    switch (mode) {
        case VRModeList::EquidistantStereo: return "_360_TB";
        case VRModeList::EquidistantStereoSBS: return "_360_SBS";
        default: return "_360";
    }
}

std::vector<std::string> metadataArguments(const std::string& folder, const std::string& fileName) {
    return ArgumentLine()
        .literal("-overwrite_original -ProjectionType=\"equirectangular\" \"")
        .verbatim(folder)
        .verbatim(fileName)
        .literal("\"")
        .arguments();
}

std::vector<std::string> encoderArguments(const EncoderInput& in) {
    ArgumentLine line;
    line.literal(" -f image2 -framerate ")
        .verbatim(std::to_string(in.fps))
        .literal(" -i \"")
        .verbatim(in.fullPath)
        .verbatim(in.prefix)
        .literal("%05d")
        .verbatimThenQuote(in.formatString);
    if (in.withAudio) {
        line.literal(" -i \"")
            .verbatim(in.fullPath)
            .verbatim(in.folder)
            .literal(".wav\" -r ")
            .verbatim(std::to_string(in.fps))
            .literal(" -vcodec libx264 -y -pix_fmt yuv420p -b:v ")
            .verbatim(std::to_string(in.bitrate))
            .literal("k -c:a aac -strict experimental -b:a 192k -shortest  \"");
    } else {
        line.literal(" -r ")
            .verbatim(std::to_string(in.fps))
            .literal(" -vcodec libx264 -y -pix_fmt yuv420p -b:v ")
            .verbatim(std::to_string(in.bitrate))
            .literal("k \"");
    }
    line.verbatim(in.fullPath).verbatim(in.folder).verbatim(in.suffix).literal(".mp4\"");
    return line.arguments();
}

// ---- Runs ----------------------------------------------------------------------------

namespace {
std::string trimEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}
}  // namespace

void VRCapture::runMetadataTool() {
    Engine& e = engine();
    // The still named one frame earlier: its number is frame counter - StartFrame - 2.
    const FormatItem items[] = {Folder, std::int64_t(e.time().frameCount() - StartFrame - 2)};
    std::string fileName;
    try {
        fileName = formatComposite(_prefix + "{1:D05}" + timestamp + ".jpg", items);
    } catch (const FormatError& err) {
        e.log().error(std::string("metadata run: no file name: ") + err.what());
        return;
    }
    const std::string program = toolDirectory(e.dataDir()) + "exiftool";
    RunOptions options;
    options.errorOutput = ErrorOutput::Terminal;
    try {
        const RunResult result = e.processes().run(program, metadataArguments(fullPath, fileName), options);
        if (std::string out = trimEnd(result.output); !out.empty()) e.log().info(out);
    } catch (const ProcessError& err) {
        e.log().error(std::string("metadata run: ") + err.what());
    }
}

void VRCapture::runEncoder(bool withLayout) {
    Engine& e = engine();
    const std::string dir = toolDirectory(e.dataDir());
    if (withLayout) e.log().info(dir);
    EncoderInput in;
    in.fps = FPS;
    in.bitrate = Mp4Bitrate;
    in.fullPath = fullPath;
    in.prefix = _prefix;
    in.formatString = formatString;
    in.folder = Folder;
    in.suffix = withLayout ? layoutSuffix(panoramaType) : "";
    in.withAudio = fileExists(fullPath + Folder + ".wav");
    e.processes().startDetached(dir + "ffmpeg", encoderArguments(in));
}

void VRCapture::openOutputFolder() { engine().processes().openFolder(fullPath); }

}  // namespace halocast
