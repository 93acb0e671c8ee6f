#!/usr/bin/env bash
# Installs what is missing, builds the three configurations (native, sanitizers, Windows) and
# runs every test: natively, under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# Windows .exe files under Wine.
set -euo pipefail
source "$(dirname "$0")/env.sh"
kovra_step "setup"
"$kovra_root/scripts/setup.sh"

kovra_step "layer check"
"$kovra_root/scripts/check-layers.sh"
kovra_step "native build"
kovra_build_native
kovra_step "native tests"
ctest --test-dir "$kovra_root/build/native" -j "$kovra_jobs" --output-on-failure

# The demo's own build: a unity build of kovra-cli, which fails here first when two sources
# define one name.
kovra_step "main job"
kovra_build_cli --cached >/dev/null
"$kovra_root/scripts/main-job.sh" "$kovra_root/build/main/cli/kovra-cli" >/dev/null

kovra_step "sanitizer build"
kovra_build_sanitize
kovra_step "sanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$kovra_root/build/sanitize" -j "$kovra_jobs" --output-on-failure

# ThreadSanitizer runs only the concurrency suites (a ctest regex on test names), to stay short.
# The listing of millions of TAR members runs no thread of its own but took three minutes there.
tsan_tests='Pipeline|Pack|Archive|Extract|Open|BudgetQueue|FirstFailure|ForEachIndex|Planner|ReadAhead|Lzma2Parallel|ReportServer'
tsan_skipped='MillionsOfTarMembers'
kovra_step "thread sanitizer build"
kovra_build_tsan
kovra_step "thread sanitizer tests"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$kovra_root/build/tsan" -j "$kovra_jobs" -R "$tsan_tests" -E "$tsan_skipped" \
  --output-on-failure

kovra_step "fuzz build"
kovra_build_fuzz
kovra_step "fuzz smoke runs"
kovra_run_fuzz "${KOVRA_FUZZ_SECONDS:-10}"

kovra_step "windows build"
kovra_build_windows
kovra_step "windows tests under wine"
# A Wine process now and then fails to start at all under load (no output, 0 s); one retry of a
# failed test tells that apart from a real failure, which fails again.
kovra_with_wine ctest --test-dir "$kovra_root/build/windows" -j "$kovra_jobs" --output-on-failure \
  --repeat until-pass:2

kovra_step "all tests passed"
