// A smart.so that loads but offers neither export.
extern "C" int SmartStubNothing() {
    return 0;
}
