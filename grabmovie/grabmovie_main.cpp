#include "grabmovie/grabmovie_main.h"

#include <algorithm>
#include <array>

#include "grabmovie/command_line.h"
#include "grabmovie/export_command.h"
#include "grabmovie/import_command.h"
#include "grabmovie/repair_command.h"
#include "grabmovie/report_commands.h"

namespace grabmovie {
namespace {

const Command kInfo{
    .name = "info",
    .usage = "info [--json] FILE...",
    .help =
        "Shows what each movie's header and size say: the header fields, the frames the\n"
        "header gives and the frames the size holds (whole, and a cut-short last one),\n"
        "whether it is as the recorder writes it (11666-byte frames of 140-byte rows),\n"
        "whether it looks like a cut recording (header 0, more than one whole frame), and\n"
        "whether the player shows it whole. FILE - reads standard input.\n"
        "\n"
        "  --json   one JSON array, an object a file\n",
    .options = {{"--json", ""}},
    .min_operands = 1,
    .max_operands = SIZE_MAX,
    .run = RunInfo};

const Command kCheck{
    .name = "check",
    .usage = "check FILE...",
    .help =
        "Says of each file whether the player shows it whole. Exit code 1 when one is\n"
        "not: a header the player refuses, a header that disagrees with the size, or a\n"
        "cut-short last frame, or frames of 0 bytes. Exit code 2 when a file cannot be\n"
        "read. FILE - reads standard input.\n",
    .options = {},
    .min_operands = 1,
    .max_operands = SIZE_MAX,
    .run = RunCheck};

const Command kRepair{
    .name = "repair",
    .usage = "repair [--drop-partial] [--backup=numbered|none] [--force] FILE...",
    .help =
        "Sets LastFrame from the whole frames the file holds wherever the header and the\n"
        "size disagree (a cut recording, or a header that claims frames that are not\n"
        "there). A header the player refuses for another reason is left as it is. The\n"
        "file is rewritten through a temporary file and renamed, the original kept as\n"
        "FILE.~N~; a file that needs nothing is left untouched. Only what looks like a\n"
        "recording is rewritten (the recorder's frame and row sizes, grey levels 0 to 12\n"
        "in each frame's picture), and a symbolic link is followed only when its owner\n"
        "owns the file it names.\n"
        "\n"
        "  --drop-partial     also drop the bytes of a cut-short last frame\n"
        "  --backup=none      keep no copy of the original (default: numbered)\n"
        "  --force            repair a file that does not look like a recording\n",
    .options = {{"--drop-partial", ""}, {"--backup", "numbered|none"}, {"--force", ""}},
    .min_operands = 1,
    .max_operands = SIZE_MAX,
    .run = RunRepair};

const Command kExport{
    .name = "export",
    .usage = "export [OPTIONS] FILE OUT",
    .help =
        "Writes the movie's frames as the player shows them (the frame's rows as drawn on\n"
        "the 320x200 screen, through grabvga's colours) in the format OUT's name asks for\n"
        "(FILE - reads standard input; OUT - writes standard output, with --format):\n"
        "  .gif, .apng (or .png with --apng)   lossless, looped\n"
        "  .png with a %d pattern              one PNG a frame, numbered by frame:\n"
        "                                      frame-%04d.png\n"
        "  .mp4                                H.264, yuv420p\n"
        "  .webm                               VP9, yuv420p\n"
        "  .y4m                                raw yuv420p\n"
        "\n"
        "  --rate=played|recorded   20 frames/s as the player shows them (default), or 50,\n"
        "                           one frame a captured field\n"
        "  --fps=N                  N frames/s (1 to 1000; a GIF: at most 50)\n"
        "  --area=picture|frame     the picture only (default: 140x63 of the recorder's\n"
        "                           frame), or every row the frame draws at its own\n"
        "                           pixels (140x84: --scale=1 --aspect=square, unless\n"
        "                           they are given)\n"
        "  --scale=N                N times larger, 1 to 16 (default 4), nearest pixel\n"
        "  --aspect=square|4:3      4:3 makes rows 1.2 times taller as a VGA screen and\n"
        "                           grabvga's window do (default); square keeps the\n"
        "                           frame's pixels\n"
        "  --frames=A-B             frames A to B only, counted from 0 (A-: to the end)\n"
        "  --apng                   an animated PNG for an OUT that ends in .png\n"
        "  --format=EXT             the format of that extension, whatever OUT's name:\n"
        "                           gif, apng, png, mp4, webm or y4m (needed for OUT -)\n"
        "  --backup=none            replace an existing OUT (default: keep it as OUT.~N~)\n",
    .options = {{"--rate", "played|recorded"},
                {"--fps", "N"},
                {"--area", "picture|frame"},
                {"--scale", "N"},
                {"--aspect", "square|4:3"},
                {"--frames", "A-B"},
                {"--apng", ""},
                {"--format", "EXT"},
                {"--backup", "numbered|none"}},
    .min_operands = 2,
    .max_operands = 2,
    .run = RunExport};

const Command kImport{
    .name = "import",
    .usage = "import [OPTIONS] SOURCE OUT.MOV",
    .help =
        "Records a movie from a picture source through grabvga's own simulated digitiser,\n"
        "capture, decoding and frame packing, on an unpaced machine: byte for byte the movie\n"
        "that grabvga --unpaced --lpt1=SOURCE records over the same captures. SOURCE is\n"
        "video:PATH, image:PATH, camera:DEVICE or pattern, as --lpt1= takes them.\n"
        "\n"
        "  --frames=N               N captures, one frame each\n"
        "  --seconds=S              S seconds of machine time (50 frames a second, up to\n"
        "                           1310.7: 65535 frames)\n"
        "                           (a video, without either: to its end)\n"
        "  --backup=none            replace an existing OUT (default: keep it as OUT.~N~)\n"
        "  --force                  replace an OUT that does not look like a recording\n",
    .options = {{"--frames", "N"},
                {"--seconds", "S"},
                {"--backup", "numbered|none"},
                {"--force", ""}},
    .min_operands = 2,
    .max_operands = 2,
    .run = RunImport};

const std::array<const Command*, 5> kCommands = {&kInfo, &kCheck, &kRepair, &kExport, &kImport};

std::string Usage() {
  std::string text =
      "Usage: grabmovie COMMAND [OPTIONS] FILE...\n"
      "Describes, checks, repairs, exports and imports grabvga's movie files\n"
      "(QUIB0.MOV ... QUIB9.MOV).\n\nCommands:\n";
  for (const Command* command : kCommands) {
    text += "  grabmovie " + std::string(command->usage) + "\n";
  }
  text +=
      "\ngrabmovie COMMAND --help tells more; grabmovie --version gives the version.\n"
      "Exit codes: 0 done, 1 check found a file that is not a whole movie, 2 bad usage\n"
      "or a file that cannot be read or written.\n";
  return text;
}

}  // namespace

int GrabMovieMain(const std::vector<std::string>& args, ToolIo& io) {
  if (args.empty()) return Fail(io, "no command (see grabmovie --help)");
  const std::string& name = args.front();
  if (name == "--help" || name == "-h") {
    io.out << Usage();
    return 0;
  }
  if (name == "--version") {
    io.out << "grabmovie " << GRAB_VERSION << "\n";
    return 0;
  }
  const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                  [&](const Command* c) { return c->name == name; });
  if (found == kCommands.end()) {
    return Fail(io, "unknown command '" + name + "' (see grabmovie --help)");
  }
  const Command& command = **found;
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // --help among the options, not after "--", where it is a file's name.
  const auto options_end = std::find(rest.begin(), rest.end(), "--");
  if (std::find(rest.begin(), options_end, "--help") != options_end) {
    io.out << "Usage: grabmovie " << command.usage << "\n" << command.help;
    return 0;
  }
  auto parsed = ParseInvocation(command, rest);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    return Fail(io, std::string(command.name) + ": " + *error + " (see grabmovie " +
                        std::string(command.name) + " --help)");
  }
  return command.run(std::get<Invocation>(parsed), io);
}

}  // namespace grabmovie
