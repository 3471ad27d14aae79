# Opening addresses and files, and the clipboard, go through Qt's desktop services.
target_link_libraries(kestran_platform PUBLIC Qt6::Gui)
