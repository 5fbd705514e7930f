#error "the native core is the same for every window system: no window-system header here"
