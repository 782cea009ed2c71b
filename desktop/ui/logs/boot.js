// Mounts the logs view into the standalone window's own document.
import { mount } from './main.js';

mount(document.body);
