// What a page says while a command that first asks where to save, in the
// desktop's own save dialog, runs: the command answers only once it has
// written, so the words stand until then.
export const CHOOSING_WHERE_TO_SAVE = 'Choose where to save the file…';
