// Sanitizer defaults for every program of the project. Stack variables must
// stay on the real (low) thread stacks, so the fake stack of the
// use-after-return check is off.
extern "C" const char* __asan_default_options() {
    return "detect_stack_use_after_return=0:abort_on_error=0:allow_user_segv_handler=1";
}
extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}
