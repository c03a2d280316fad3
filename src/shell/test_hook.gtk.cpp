// The shell's test hook, compiled into the test build of the launcher only
// (pelmora_dkz_test): runs when it was started with PELMORA_SHELL_TEST_SCRIPT
// (read once at start-up, never from a page).
#include <cairo.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "shell/gtk_shell.hpp"
#include "shell/test_hook.hpp"
#include "shell/web_window.hpp"

namespace pelmora::shell {
namespace {

// State shared by the three chained async steps below. It is allocated once and deleted by
// whichever step ends the run. It holds the window's label rather than a pointer, so each step
// looks the window up again and notices if it has closed in the meantime.
struct TestRun {
  GtkShell* shell;
  std::string label;
  ShellOptions options;
  Json report;
};

// Size in the window's own units from gtk_window_get_size, not multiplied by the scale factor; an
// unset title is reported as "".
Json window_facts(WebWindow& window) {
  int width = 0, height = 0;
  gtk_window_get_size(window.window(), &width, &height);
  return Json{{"width", width},   {"height", height},          {"decorated", window.decorated()},
              {"resizable", window.resizable()}, {"title", gtk_window_get_title(window.window()) ?: ""}};
}

// Overwrites the file with the report, indented by two spaces and ending in a newline.
void write_report(TestRun* run, const std::filesystem::path& file) {
  std::ofstream(file) << run->report.dump(2) << "\n";
}

}  // namespace

// The whole script file is read and run as the body of an async function in the page. Its answer
// or error is recorded, a snapshot is taken, the window is asked to shrink, and 800 ms later its
// facts are read again, the report is written and the shell exits.
void run_test_script(GtkShell& shell, WebWindow& window, const ShellOptions& options) {
  std::ifstream in(*options.test_script);
  std::ostringstream body;
  body << in.rdbuf();
  auto* run = new TestRun{&shell, window.label(), options, Json::object()};
  run->report["window"] = window_facts(window);
  const std::string source = body.str();
  webkit_web_view_call_async_javascript_function(
      window.view(), source.c_str(), static_cast<gssize>(source.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        auto* run = static_cast<TestRun*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
        // Whether the script failed with an error or without one, the run goes on; the failure is
        // only recorded under "error".
        if (value == nullptr) {
          run->report["error"] = error != nullptr ? error->message : "script failed";
          if (error != nullptr) g_error_free(error);
        } else {
          gchar* json = jsc_value_to_json(value, 0);
          run->report["script"] = json != nullptr ? Json::parse(json, nullptr, false) : Json();
          g_free(json);
          g_object_unref(value);
        }
        WebWindow* window = run->shell->web_window(run->label);
        // If the window has closed while the script ran, the run ends here with exit code 3, and
        // neither a snapshot nor a report is written.
        if (window == nullptr) {
          run->shell->request_exit(3);
          delete run;
          return;
        }
        webkit_web_view_get_snapshot(
            window->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
              auto* run = static_cast<TestRun*>(data);
              // A failed snapshot is ignored. The screenshot file is written only when a path for
              // it was given.
              cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
              if (surface != nullptr) {
                if (run->options.test_screenshot)
                  cairo_surface_write_to_png(surface, run->options.test_screenshot->c_str());
                cairo_surface_destroy(surface);
              }
              // The minimum size holds when the window is asked to shrink.
              if (WebWindow* window = run->shell->web_window(run->label)) gtk_window_resize(window->window(), 300, 200);
              // The facts are read again 800 ms after the shrink request, so that the resize has
              // had time to take effect.
              g_timeout_add(
                  800,
                  [](gpointer data) -> gboolean {
                    auto* run = static_cast<TestRun*>(data);
                    if (WebWindow* window = run->shell->web_window(run->label))
                      run->report["after_shrink"] = window_facts(*window);
                    // The report is written only if a report path was given. The exit code is 0
                    // even when the script failed, because that failure is recorded in the report.
                    if (run->options.test_report) write_report(run, *run->options.test_report);
                    run->shell->request_exit(0);
                    delete run;
                    return G_SOURCE_REMOVE;
                  },
                  run);
            },
            run);
      },
      run);
}

}  // namespace pelmora::shell
