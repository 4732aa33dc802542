// The VSTGUI stand-in grows here with the editor.
