// Mounts the inspector into its own window; Escape there closes the window.
import { mount } from './main.js';

mount(document.body, { standalone: true });
