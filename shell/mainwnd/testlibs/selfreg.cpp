// A stand-in for a self-registering library; built with and without its registration export.
extern "C" {
__attribute__((visibility("default"))) int qz_fake_registered = 0;
#ifdef QZ_WITH_REGISTER
__attribute__((visibility("default"))) long DllRegisterServer() {
    ++qz_fake_registered;
    return 0;
}
#endif
}
