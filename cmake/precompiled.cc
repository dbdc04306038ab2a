// Compiles nothing of its own: the target it belongs to builds a precompiled
// header that other targets reuse.
