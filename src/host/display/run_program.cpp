/*
 * Runs the program once on a display and turns the ways it can end into an exit code or a signal.
 * The run's encoding is chosen first, then the host is opened and told of it, and names and text
 * pass through that same encoding. The host starts before the machine is built, so the machine is
 * fitted to a display that is already up.
 */
#include "host/display/run_program.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "app/program.h"
#include "text/encoded_file_system.h"
#include "text/encoded_text_files.h"
#include "text/run_encoding.h"

namespace display {

namespace {

int Run(DisplayHost& host, const System& system, posix::DirectoryNames& names, posix::RunEncoding& run,
        const pc::MachineConfig& settings, const char* program_name) {
  // The program sees names and text in the run's display code page.
  posix::EncodedFileSystem files(system.files, *run.encoding, &names);
  files.ShowAll(run.listed);
  posix::EncodedTextFiles text_files(system.text_files, *run.encoding, run.chosen, run.plain);
  text_files.set_file_system(files);
  text_files.TakeJudged(std::move(run.judged));
  pc::HostServices& services = system.services;

  // Only a stop or a quit is handled here; any other exception from Start, DisplayUnusable
  // included, passes on to RunProgram's handlers.
  try {
    host.Start();
  } catch (const pc::HostStop& stop) {
    host.Close();
    host.EndBy(stop.signal);
  } catch (const pc::HostQuit&) {
    host.Close();
    return 0;
  }
  pc::MachineConfig config = settings;
  config.cut_mark = run.encoding->CutMark();
  host.FitMachine(config);
  // POSIX and Windows read a hidden file as any other.
  config.reads_hidden_files = true;
  // Declared outside the try so that the handlers can still reach it for the last frame. It stays
  // empty when construction throws.
  std::optional<pc::Machine> machine;
  try {
    machine.emplace(host, files, text_files, services, config);
    host.PowerOn(*machine);
    int code = app::Program(*machine).Run();
    host.Finish(*machine);
    // EndBy does not return, so a pending signal wins over the program's code: a result of 0 with
    // SIGTERM pending still ends the process by SIGTERM.
    if (int stop = host.PendingStop()) host.EndBy(stop);
    return code;
  } catch (const pc::ProgramExit& exit) {
    host.Finish(*machine);
    if (int stop = host.PendingStop()) host.EndBy(stop);
    return exit.code;
  } catch (const pc::HostStop& stop) {
    host.Finish(*machine);
    host.EndBy(stop.signal);
  } catch (const pc::HostQuit&) {
    // Left from the display's own notice: as Alt-X, and nothing more to show.
    host.Close();
    return 0;
  } catch (const std::exception& error) {
    if (machine) host.Finish(*machine);
    std::fprintf(stderr, "%s: %s\n", program_name, error.what());
  } catch (...) {
    if (machine) host.Finish(*machine);
    std::fprintf(stderr, "%s: internal error\n", program_name);
  }
  return kInternalError;
}

}  // namespace

int RunProgram(const HostFactory& open_host, const System& system, const pc::MachineConfig& settings,
               const char* program_name, pc::CodeRange kept_free) {
  try {
    posix::DirectoryNames& names = system.names;
    posix::RunEncoding run = posix::ChooseRunEncoding(posix::CodingOf(settings.codepage), system.text_files, names,
                                                      kept_free, {}, system.default_codepage);
    // Declared after run and so destroyed before it: the encoding outlives the host that was given
    // it.
    std::unique_ptr<DisplayHost> host = open_host(settings);
    host->UseEncoding(*run.encoding);
    return Run(*host, system, names, run, settings, program_name);
  } catch (const DisplayUnusable& error) {
    // DisplayUnusable is a std::exception too, so this handler has to come first or the exit code
    // would be kInternalError.
    std::fprintf(stderr, "%s: %s\n", program_name, error.what());
    return kDisplayUnusable;
  } catch (const std::exception& error) {
    // The display could not be set up; its destructor has put it back.
    std::fprintf(stderr, "%s: %s\n", program_name, error.what());
    return kInternalError;
  }
}

}  // namespace display
