// The Carbon stand-in grows here with the editor.
