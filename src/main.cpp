#include "app/main_routine.h"
#include "platform/host_platform.h"

int main(int argc, char** argv) {
    vortane::HostPlatform host;
    return vortane::run_program(host, argc, argv);
}
