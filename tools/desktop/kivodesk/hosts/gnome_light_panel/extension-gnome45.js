// All this extension does is its stylesheet.css, which GNOME Shell loads while the extension is enabled.
// GNOME 45 and later load an extension as a module whose default export is its class.
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

export default class LightPanel extends Extension {
    enable() {}

    disable() {}
}
