#include "app/main_routine.h"
#include "platform/host_platform.h"
#include "platform/linux_file_devices.h"
#include "platform/linux_panel_platform.h"

int main(int argc, char** argv) {
    // On a panel booted from Linux the hardware is the kernel's devices; on any other machine
    // the guards refuse after cpuinfo and the platform is the host's.
    vortane::HostPlatform host;
    const auto kernel = vortane::make_kernel_services();
    vortane::FileDevices devices("/", vortane::make_io_port_access(), *kernel);
    vortane::LinuxPanelPlatform panel(host, devices);
    return vortane::run_program(panel, argc, argv);
}
