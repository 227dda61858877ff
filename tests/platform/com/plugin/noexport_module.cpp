// A module that loads but exports no entry point.
namespace {
[[maybe_unused]] int g_unused = 0;
}  // namespace
